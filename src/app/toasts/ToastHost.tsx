import { removeToast, useToasts, type Toast } from '../../services/toasts/toasts';

function ToastCard({ toast }: { toast: Toast }) {
  return (
    <div className="ui-toast" role="status">
      <span className={`ui-toast-mark ui-toast-mark-${toast.mark}`} aria-hidden="true">
        {toast.mark === 'exclamation' ? '!' : 'i'}
      </span>
      <p className="ui-toast-message">{toast.message}</p>
      <div className="ui-toast-buttons">
        {toast.action && (
          <button
            type="button"
            onClick={() => {
              toast.action?.run();
              // A waiting toast stays until what it warns about is settled.
              if (toast.persistent !== true) removeToast(toast.id);
            }}
          >
            {toast.action.label}
          </button>
        )}
        <button
          type="button"
          className="quiet"
          onClick={() => {
            toast.onDismiss?.();
            removeToast(toast.id);
          }}
        >
          Dismiss
        </button>
        {toast.onNeverAskAgain && (
          <button
            type="button"
            className="quiet"
            onClick={() => {
              toast.onNeverAskAgain?.();
              removeToast(toast.id);
            }}
          >
            Do not ask again
          </button>
        )}
      </div>
    </div>
  );
}

/** The stack in the bottom-right corner; nothing while there are no toasts. */
export function ToastHost() {
  const toasts = useToasts((state) => state.toasts);
  if (toasts.length === 0) return null;
  return (
    <div className="ui-toast-host">
      {toasts.map((toast) => (
        <ToastCard key={toast.id} toast={toast} />
      ))}
    </div>
  );
}
