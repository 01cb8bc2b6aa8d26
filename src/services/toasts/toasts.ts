// The toast stack: short notices in a corner of the window, oldest first, each retired after eight seconds
// unless the user acts on it first. A toast with the id of one on screen replaces it and starts a fresh life.

import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';

export const TOAST_TTL_MS = 8000;

export type ToastMark = 'exclamation' | 'info';

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: string;
  message: string;
  mark: ToastMark;
  action?: ToastAction;
  onDismiss?: () => void;
  onNeverAskAgain?: () => void;
  /** Waits until it is acted on or removed, instead of retiring after the usual time. */
  persistent?: boolean;
}

interface ToastState {
  toasts: readonly Toast[];
}

export const toastStore = createStore<ToastState>(() => ({ toasts: [] }));

const timers = new Map<string, ReturnType<typeof setTimeout>>();

function stopTimer(id: string): void {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
}

export function removeToast(id: string): void {
  stopTimer(id);
  const { toasts } = toastStore.getState();
  if (toasts.some((toast) => toast.id === id))
    toastStore.setState({ toasts: toasts.filter((toast) => toast.id !== id) });
}

export function pushToast(toast: Toast): void {
  stopTimer(toast.id);
  const others = toastStore.getState().toasts.filter((t) => t.id !== toast.id);
  toastStore.setState({ toasts: [...others, toast] });
  if (toast.persistent === true) return;
  timers.set(
    toast.id,
    setTimeout(() => {
      timers.delete(toast.id);
      removeToast(toast.id);
    }, TOAST_TTL_MS),
  );
}

export function clearToasts(): void {
  for (const id of [...timers.keys()]) stopTimer(id);
  toastStore.setState({ toasts: [] });
}

export function useToasts<T>(selector: (state: ToastState) => T): T {
  return useStore(toastStore, selector);
}
