// Keys a busy window hands over after a click that came later than they did.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installKeysBeforeClick } from './keysBeforeClick';

let remove: () => void = () => undefined;
let fields: HTMLInputElement[] = [];

function at<E extends Event>(event: E, stamp: number): E {
  Object.defineProperty(event, 'timeStamp', { value: stamp });
  return event;
}

/** A key as the window hands it over: to the focused element, typed there unless a listener prevents it. */
function key(name: string, stamp: number, options: KeyboardEventInit = {}) {
  const target = document.activeElement as HTMLElement;
  const event = at(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...options }), stamp);
  if (!target.dispatchEvent(event) || !(target instanceof HTMLInputElement)) return;
  const start = target.selectionStart ?? 0;
  if ([...name].length === 1) target.setRangeText(name, start, target.selectionEnd ?? start, 'end');
  if (name === 'Backspace' && start > 0) target.setRangeText('', start - 1, start, 'end');
}

function click(field: HTMLElement, stamp: number) {
  field.dispatchEvent(at(new PointerEvent('pointerdown', { bubbles: true }), stamp));
  field.focus();
}

beforeEach(() => {
  fields = ['quote', 'name', 'role'].map((id) => {
    const field = document.createElement('input');
    field.id = id;
    document.body.appendChild(field);
    return field;
  });
  remove = installKeysBeforeClick(window);
});

afterEach(() => {
  vi.restoreAllMocks();
  remove();
  document.body.replaceChildren();
});

const values = () => fields.map((f) => f.value);

describe('keys handed over after a click', () => {
  it.each([
    ['made before the click stay in the field they were typed into', [10, 30, 50], 60, ['abcde', '', '']],
    ['made after the click go to the clicked field', [10, 70, 90], 60, ['abc', 'de', '']],
  ])('%s', (_, stamps, clickAt, expected) => {
    const [quote, name] = fields;
    quote.focus();
    key('a', 0);
    key('b', 5);
    click(name, clickAt);
    ['c', 'd', 'e'].forEach((k, i) => key(k, stamps[i]));
    expect(values()).toEqual(expected);
  });

  it('follows a Tab made before the click and answers each key it moves with an input event', () => {
    const [quote, name, role] = fields;
    const inputs: string[] = [];
    name.addEventListener('input', () => inputs.push(name.value));
    quote.focus();
    key('Q', 0);
    click(role, 100);
    key('Tab', 20);
    key('x', 30);
    key('y', 40);
    key('Backspace', 50);
    key('z', 60);
    key('n', 120);
    expect(values()).toEqual(['Q', 'xz', 'n']);
    expect(inputs).toEqual(['x', 'xy', 'x', 'xz']);
  });

  it('leaves alone a click made while nobody was typing', () => {
    const [quote, name] = fields;
    const now = vi.spyOn(performance, 'now').mockReturnValue(1_000);
    quote.focus();
    key('a', 0);
    now.mockReturnValue(6_000);
    click(name, 5_000);
    key('b', 4_000);
    expect(values()).toEqual(['a', 'b', '']);
  });
});
