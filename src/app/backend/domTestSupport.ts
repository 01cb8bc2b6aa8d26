// Driving a mounted component the way a user does: typing into fields, clicking, choosing options, and
// finding things by their visible text. The events are the DOM's own, so React's handlers run as in the app.

import { act } from 'react';

function nativeSetter(element: HTMLElement): ((value: string) => void) | undefined {
  const prototype =
    element instanceof HTMLTextAreaElement
      ? HTMLTextAreaElement.prototype
      : element instanceof HTMLSelectElement
        ? HTMLSelectElement.prototype
        : HTMLInputElement.prototype;
  return Object.getOwnPropertyDescriptor(prototype, 'value')?.set?.bind(element);
}

export function typeInto(element: Element | null | undefined, value: string): void {
  if (!(element instanceof HTMLElement)) throw new Error('There is no field to type into.');
  act(() => {
    nativeSetter(element)?.(value);
    element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  });
}

export function click(element: Element | null | undefined): void {
  if (!(element instanceof HTMLElement)) throw new Error('There is nothing to click.');
  act(() => element.click());
}

/** The button whose text is exactly `text`, within `scope`. */
export function button(scope: ParentNode, text: string, nth = 0): HTMLButtonElement {
  const found = [...scope.querySelectorAll('button')].filter((each) => each.textContent === text);
  const chosen = found[nth];
  if (chosen === undefined) throw new Error(`No button reads ${JSON.stringify(text)}.`);
  return chosen;
}

/** Every paragraph's text within `scope`, in document order. */
export function sentences(scope: ParentNode): string[] {
  return [...scope.querySelectorAll('p')].map((each) => each.textContent ?? '');
}

/** Lets awaited promises (fake host answers) settle inside React's act. */
export async function settle(): Promise<void> {
  await act(async () => {
    for (let round = 0; round < 5; round += 1) await Promise.resolve();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}
