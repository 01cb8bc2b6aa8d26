import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/index.css';
import { installDropGuard } from '../boot/dropGuard';
import { App } from './App';
import { installAutomationHooks } from './automationHooks';
import { ShellErrorBoundary } from './shell/ShellErrorBoundary';

// Before anything renders: nothing dropped on the window may replace the application.
installDropGuard(window);
installAutomationHooks(window);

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
