import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/index.css';
import { App } from './App';
import { ShellErrorBoundary } from './shell/ShellErrorBoundary';

const rootElement = document.getElementById('root');
if (!rootElement) {
  // The boot page's watchdog reports the failed start to the user.
  throw new Error('The page has no #root element to mount into.');
}

createRoot(rootElement).render(
  <StrictMode>
    <ShellErrorBoundary>
      <App />
    </ShellErrorBoundary>
  </StrictMode>,
);
