import { useRef, type KeyboardEvent, type PointerEvent } from 'react';
import { RAIL_KEYBOARD_STEP_PX } from '../../services/shell/panelSizes';

export type GrowDirection = 'right' | 'left' | 'down' | 'up';

interface RailSeparatorProps {
  orientation: 'vertical' | 'horizontal';
  label: string;
  value: number;
  min: number;
  max: number;
  grows: GrowDirection;
  onMove: (distance: number) => void;
}

const GROW_KEY: Record<GrowDirection, [grow: string, shrink: string]> = {
  right: ['ArrowRight', 'ArrowLeft'],
  left: ['ArrowLeft', 'ArrowRight'],
  down: ['ArrowDown', 'ArrowUp'],
  up: ['ArrowUp', 'ArrowDown'],
};

/** The distance a pointer travelled along the grow direction. */
export function pointerDistance(grows: GrowDirection, dx: number, dy: number): number {
  switch (grows) {
    case 'right':
      return dx;
    case 'left':
      return -dx;
    case 'down':
      return dy;
    case 'up':
      return -dy;
  }
}

export function RailSeparator({ orientation, label, value, min, max, grows, onMove }: RailSeparatorProps) {
  const last = useRef<{ x: number; y: number } | null>(null);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    last.current = { x: event.clientX, y: event.clientY };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const from = last.current;
    if (!from) return;
    last.current = { x: event.clientX, y: event.clientY };
    const distance = pointerDistance(grows, event.clientX - from.x, event.clientY - from.y);
    if (distance !== 0) onMove(distance);
  };
  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    last.current = null;
    if (event.currentTarget.hasPointerCapture?.(event.pointerId))
      event.currentTarget.releasePointerCapture(event.pointerId);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const [grow, shrink] = GROW_KEY[grows];
    if (event.key !== grow && event.key !== shrink) return;
    event.preventDefault();
    onMove(event.key === grow ? RAIL_KEYBOARD_STEP_PX : -RAIL_KEYBOARD_STEP_PX);
  };

  return (
    <div
      className={`rail-separator rail-separator-${orientation}`}
      role="separator"
      tabIndex={0}
      aria-orientation={orientation}
      aria-label={label}
      aria-valuenow={Math.round(value)}
      aria-valuemin={min}
      aria-valuemax={max}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
      onKeyDown={onKeyDown}
    />
  );
}
