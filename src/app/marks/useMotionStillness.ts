// Whether animated surfaces must hold still: the stored choice, or the system's wish when the choice is
// "system". Every coin and the shell's root read this one rule.

import { useEffect, useState } from 'react';
import {
  onChromeSettingsChanged,
  readChromeSettings,
  type ReducedMotionChoice,
} from '../../services/chrome/chromeSettings';

export const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)';

function systemAsksForStillness(): boolean {
  try {
    return typeof window.matchMedia === 'function' && window.matchMedia(REDUCED_MOTION_QUERY).matches === true;
  } catch {
    return false;
  }
}

export function motionStill(choice: ReducedMotionChoice, systemReduced: boolean): boolean {
  if (choice === 'reduced') return true;
  if (choice === 'full') return false;
  return systemReduced;
}

export function useMotionStillness(): boolean {
  const [choice, setChoice] = useState(() => readChromeSettings().reducedMotion);
  const [systemReduced, setSystemReduced] = useState(systemAsksForStillness);
  useEffect(() => onChromeSettingsChanged((settings) => setChoice(settings.reducedMotion)), []);
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    let query: MediaQueryList;
    try {
      query = window.matchMedia(REDUCED_MOTION_QUERY);
    } catch {
      return;
    }
    const changed = () => setSystemReduced(query.matches === true);
    query.addEventListener?.('change', changed);
    return () => query.removeEventListener?.('change', changed);
  }, []);
  return motionStill(choice, systemReduced);
}
