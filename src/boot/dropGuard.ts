// Files and links dropped on the window must never replace the application: a drop the page's own drop
// zones did not take is swallowed here, so the web view never loads what was dropped. The host refuses
// such a navigation as well; this keeps the page from asking for one.

/**
 * Listens on the window, after every element's own handlers: a dragover nobody accepted is marked as
 * refused ("none"), and a drop nobody handled is cancelled. Answers the function that removes the guard.
 */
export function installDropGuard(win: Window): () => void {
  const onDragOver = (event: DragEvent) => {
    if (event.defaultPrevented) return; // a drop zone of the page accepted it
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'none';
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
  };
  win.addEventListener('dragover', onDragOver);
  win.addEventListener('drop', onDrop);
  return () => {
    win.removeEventListener('dragover', onDragOver);
    win.removeEventListener('drop', onDrop);
  };
}
