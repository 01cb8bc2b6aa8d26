import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/index.css';
import { installDropGuard } from '../boot/dropGuard';
import { projectStore } from '../store/projectStore';
import { App } from './App';
import { ShellErrorBoundary } from './shell/ShellErrorBoundary';

// Before anything renders: nothing dropped on the window may replace the application.
installDropGuard(window);

// A session driven through WebDriver (the end-to-end tests) may reach the project store to set up an edit; a
// window a person uses never offers it.
if (typeof navigator !== 'undefined' && navigator.webdriver === true) {
  Object.defineProperty(window, '__marlixProjectStore', { value: projectStore, configurable: true });
}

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
