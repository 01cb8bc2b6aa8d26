import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installDropGuard } from './dropGuard';

// happy-dom has no DataTransfer of its own: the guard only sets dropEffect, so a plain record stands in.
function dragEvent(type: 'dragover' | 'drop'): DragEvent {
  const event = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
  Object.defineProperty(event, 'dataTransfer', { value: { dropEffect: 'copy', types: ['Files'] } });
  return event;
}

describe('the window drop guard', () => {
  let remove: () => void = () => {};
  let zone: HTMLElement;

  beforeEach(() => {
    remove = installDropGuard(window);
    zone = document.createElement('div');
    document.body.appendChild(zone);
  });

  afterEach(() => {
    remove();
    zone.remove();
  });

  it.each(['dragover', 'drop'] as const)('cancels a %s that no drop zone handled', (type) => {
    const event = dragEvent(type);
    zone.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });

  it('refuses a drag over the page that no drop zone accepted', () => {
    const event = dragEvent('dragover');
    document.body.dispatchEvent(event);
    expect(event.dataTransfer?.dropEffect).toBe('none');
  });

  it("leaves a drop zone's own answer to a dragover alone", () => {
    zone.addEventListener('dragover', (e) => {
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    });
    const event = dragEvent('dragover');
    zone.dispatchEvent(event);
    expect(event.dataTransfer?.dropEffect).toBe('copy');
  });

  it('stops guarding once removed', () => {
    remove();
    const event = dragEvent('drop');
    zone.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });
});
