import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/index.css';
import { installDropGuard } from '../boot/dropGuard';
import { App } from './App';
import { installAutomationHooks } from './automationHooks';
import { ShellErrorBoundary } from './shell/ShellErrorBoundary';
import { startProjectLoad } from './shell/projectBoot';

// The start-up benchmark reads these marks: every module of the entry has run by now.
performance.mark('modules evaluated');

// Before anything renders: nothing dropped on the window may replace the application.
installDropGuard(window);
installAutomationHooks(window);

const rootElement = document.getElementById('root');
if (!rootElement) {
  // The boot page's watchdog reports the failed start to the user.
  throw new Error('The page has no #root element to mount into.');
}

// The project's load commands go out now, ahead of those the panels send as they mount, and run while the
// shell renders; the shell takes the same load when it mounts.
void startProjectLoad();

createRoot(rootElement).render(
  <StrictMode>
    <ShellErrorBoundary>
      <App />
    </ShellErrorBoundary>
  </StrictMode>,
);
