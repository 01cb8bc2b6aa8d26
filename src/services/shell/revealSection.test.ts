import { afterEach, describe, expect, it, vi } from 'vitest';
import { REVEAL_WAIT_MS, revealSection } from './revealSection';

afterEach(() => {
  document.body.innerHTML = '';
  vi.useRealTimers();
});

describe('revealSection', () => {
  it('focuses a section that appears after the surface opened, and one already there', async () => {
    const scrolled: string[] = [];
    HTMLElement.prototype.scrollIntoView = function (this: HTMLElement) {
      scrolled.push(this.id);
    };
    revealSection('#delivery-section');
    const later = document.createElement('section');
    later.id = 'delivery-section';
    document.body.appendChild(document.createElement('div')).appendChild(later);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(document.activeElement).toBe(later);
    expect(scrolled).toEqual(['delivery-section']);
    later.blur();
    revealSection('#delivery-section');
    expect(document.activeElement).toBe(later);
  });

  it('gives up after its wait without touching a section that comes later', () => {
    vi.useFakeTimers();
    revealSection('#late');
    vi.advanceTimersByTime(REVEAL_WAIT_MS + 1);
    const late = document.body.appendChild(document.createElement('section'));
    late.id = 'late';
    expect(document.activeElement).not.toBe(late);
  });
});
