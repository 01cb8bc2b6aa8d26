import { StrictMode } from 'react';
import '../styles/index.css';
import { installDropGuard } from '../boot/dropGuard';
import { DEFAULT_PROJECT_ID } from '../ipc/backend';
import { readChromeSettings } from '../services/chrome/chromeSettings';
import { SITE_PROJECT_NAME } from '../store/siteProjectName';
import { preloadRailPanel } from './shell/railPanelModules';
import { LEFT_RAIL_TABS, RIGHT_RAIL_TABS, shownTabId } from './shell/railPanels';
import { ShellErrorBoundary } from './shell/ShellErrorBoundary';
import { startSiteReads } from '../services/shell/siteReads';

// The entry is small on purpose: the project's first commands go out as soon as it has run, and the shell's
// modules arrive meanwhile. The start-up benchmark reads these marks.
performance.mark('modules evaluated');

// Before anything renders: nothing dropped on the window may replace the application.
installDropGuard(window);

const rootElement = document.getElementById('root');
if (!rootElement) {
  // The boot page's watchdog reports the failed start to the user.
  throw new Error('The page has no #root element to mount into.');
}
const root = rootElement;

// The project's reads go out now, ahead of those the panels send as they mount, and run while the shell's
// code arrives; the shell's load takes their answers.
startSiteReads(DEFAULT_PROJECT_ID, SITE_PROJECT_NAME, new Date().toISOString());

// The panels the rails show at start load beside the shell, so its first frame shows them.
const chrome = readChromeSettings();

async function installAutomation(): Promise<void> {
  // Under WebDriver only (never in a user's window): the hooks are in place before the shell renders.
  if (window.navigator.webdriver !== true) return;
  const { installAutomationHooks } = await import('./automationHooks');
  installAutomationHooks(window);
}

/** Settles once the shell is rendering in #root. */
export const shellMounted: Promise<void> = Promise.all([
  import('react-dom/client'),
  import('./App'),
  import('./shell/projectBoot'),
  preloadRailPanel(shownTabId(LEFT_RAIL_TABS, chrome.leftTab)),
  preloadRailPanel(shownTabId(RIGHT_RAIL_TABS, chrome.rightTab)),
  installAutomation(),
]).then(
  ([{ createRoot }, { App }, { startProjectLoad }]) => {
    performance.mark('shell loaded');
    // The load into the store starts with the store's code, before the shell renders.
    void startProjectLoad();
    createRoot(root).render(
      <StrictMode>
        <ShellErrorBoundary>
          <App />
        </ShellErrorBoundary>
      </StrictMode>,
    );
  },
  (error: unknown) => {
    // The boot page's watchdog tells the user; the console says which load failed.
    console.error('The interface could not load its modules.', error);
  },
);
