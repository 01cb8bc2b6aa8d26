import { describe, expect, it } from 'vitest';
import { COMMANDS } from './types';

describe('COMMANDS', () => {
  it('maps each camelCase key to its snake_case command name', () => {
    for (const [key, name] of Object.entries(COMMANDS)) {
      expect(name.replace(/_([a-z])/g, (_m, letter: string) => letter.toUpperCase())).toBe(key);
      expect(name).toMatch(/^[a-z]+(_[a-z]+)*$/);
    }
  });

  it('names each command once, within the lengths the host dispatches', () => {
    const names = Object.values(COMMANDS);
    expect(new Set(names).size).toBe(names.length);
    for (const name of names) {
      expect(name.length).toBeGreaterThanOrEqual(8);
      expect(name.length).toBeLessThanOrEqual(24);
    }
  });
});
