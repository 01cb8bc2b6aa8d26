import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useState, type CSSProperties } from 'react';
import { DEFAULT_PROJECT_ID } from '../ipc/backend';
import { projectStore } from '../store/projectStore';
import { newestSessionId } from '../versions/history';
import { installPreviewStorageHost } from '../services/canvas/previewStorage';
import { AutosaveFooter, useAutosave } from './shell/useAutosave';
import { useChrome } from './chrome/useChrome';
import { isScriptHeld, SCRIPT_HELD_SENTENCE } from './shared/scriptHold';
import { useMotionStillness } from './marks/useMotionStillness';
import { Wallpaper } from './chrome/Wallpaper';
import { readWelcomeDismissed, writeWelcomeDismissed } from '../services/marks/welcomeRecord';
import { Welcome } from './marks/Welcome';
import { MenuBar } from './menus/MenuBar';
import { PageBar } from './pages/PageBar';
import { Toolbar } from './menus/Toolbar';
import { CanvasSlot } from './shell/CanvasSlot';
import { LoadBanner, withoutRepair } from './shell/LoadBanner';
import { PanelDialog } from './shared/PanelDialog';
import {
  canvasFloorForScreen,
  clampRailWidth,
  LEFT_RAIL_WIDTH,
  railWidthsForWindow,
  RIGHT_RAIL_WIDTH,
} from '../services/shell/panelSizes';
import { settledProjectLoad, startProjectLoad } from '../services/shell/projectBoot';
import { deferred } from './shared/deferred';
import { preloadRailPanels, RAIL_PANELS } from './shell/railPanelModules';
import { LEFT_RAIL_TABS, railTabs, RIGHT_RAIL_TABS } from './shell/railPanels';
import { RailSeparator } from './shell/RailSeparator';
import { RailTabs } from './shell/RailTabs';
import { registerSaveVersion } from './menus/saveVersion';
import { useFrameKeys, useSaveVersionShortcut, useUndoRedoShortcuts } from './shell/shortcuts';
import { useSplashHandover } from './shell/useSplashHandover';
import type { LoadReport } from '../services/shell/siteLoad';
import { effectiveWallpaperStrength } from '../services/theme/wallpapers';
import { ToastHost } from './toasts/ToastHost';
import { OrphanWarning } from './bindings/OrphanWarning';
import { ReviewFooter, useReviewDriver } from './review/useReviewDriver';
import { saveVersionNow } from '../services/versions/saveVersion';
import { VERSION_PANEL_CODE, VersionsHost } from './versions/VersionsHost';
import { preloadPropertySections } from './properties/sectionsCode';
import { revealSection } from '../services/shell/revealSection';
import { installKeysBeforeClick } from '../services/shell/keysBeforeClick';

// The export panel carries the script parser the gate uses, a large module: it loads when first opened.
const ExportPanel = lazy(() => import('./export/ExportPanel').then((m) => ({ default: m.ExportPanel })));
const ImportDialog = lazy(() => import('./import/ImportDialog').then((m) => ({ default: m.ImportDialog })));
// What no first frame shows loads apart from the frame's code, and is preloaded once that frame is painted.
const SettingsPanel = deferred(() => import('./chrome/SettingsPanel').then((m) => m.SettingsPanel));
const AboutScreen = deferred(() => import('./about/AboutScreen').then((m) => m.AboutScreen));
const ResponsiveView = deferred(() => import('./canvas/ResponsiveView').then((m) => m.ResponsiveView));
// Captures start only in panels that load after the first frame: their host mounts with those panels.
const CaptureHost = deferred(() => import('./capture/CaptureHost').then((m) => m.CaptureHost));

/** Loads, one after another, the code of every panel and dialog the first frame left out. */
export async function preloadTheRest(): Promise<void> {
  await preloadRailPanels();
  await preloadPropertySections().catch(() => undefined);
  for (const code of [SettingsPanel, VERSION_PANEL_CODE, AboutScreen, ResponsiveView, CaptureHost]) {
    await code.preload();
  }
}

type Surface = 'export' | 'import' | 'versions' | 'settings' | 'responsive' | null;

function useWindowMetrics(): { width: number; screenHeight: number } {
  const read = () => ({ width: window.innerWidth, screenHeight: window.screen?.height ?? Number.NaN });
  const [metrics, setMetrics] = useState(read);
  useEffect(() => {
    const onResize = () => setMetrics(read());
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return metrics;
}

/**
 * Runs `open` once `code` has arrived: at once when it already has (the first painted frame preloads it), so a
 * dialog opens with its content and its focus in place rather than empty.
 */
function whenLoaded(code: { loaded(): boolean; preload(): Promise<void> }, open: () => void): void {
  if (code.loaded()) open();
  else void code.preload().then(open);
}

/** Runs after the next render, so what a state change shows can take the focus. */
function nextTick(run: () => void): void {
  setTimeout(run, 0);
}

/** The editor's frame: menus and toolbar, the two rails around the canvas, the overlays and the footer. */
export function App() {
  const chrome = useChrome();
  const { settings, theme, update } = chrome;
  const still = useMotionStillness();
  const metrics = useWindowMetrics();
  const [screen, setScreen] = useState<'build' | 'about'>('build');
  const [openSurface, setOpenSurface] = useState<Surface>(null);
  const [welcomeOpen, setWelcomeOpen] = useState(() => !readWelcomeDismissed());
  const [report, setReport] = useState<LoadReport | null>(settledProjectLoad);
  const [customScript, setCustomScript] = useState(() =>
    settledProjectLoad() === null ? '' : (projectStore.getState().site.script ?? ''),
  );
  const autosave = useAutosave();
  const review = useReviewDriver(() => projectStore.getState().site.script ?? '');

  // For the start-up benchmark: the frame's first commit.
  useLayoutEffect(() => {
    performance.mark('first commit');
  }, []);
  useSplashHandover();
  useEffect(() => installPreviewStorageHost(), []);
  useEffect(() => installKeysBeforeClick(), []);
  // Started again after the page froze: the code pane says why the script is held and takes its edit.
  useEffect(() => {
    if (!isScriptHeld()) return;
    console.info(SCRIPT_HELD_SENTENCE);
    update(() => ({ rightTab: 'code' }));
  }, [update]);
  useUndoRedoShortcuts();
  useSaveVersionShortcut();
  useFrameKeys();

  // The run's one version history, addressed to the active page once the project has loaded; File > "Save
  // version" and Ctrl+S save through it directly.
  const [sessionId] = useState(() => newestSessionId());
  useEffect(() => registerSaveVersion(() => void saveVersionNow()), []);

  // A load that settled while the shell rendered shows in the first painted frame (a layout effect's update is
  // rendered before the paint); a later one when it settles.
  useLayoutEffect(() => {
    let live = true;
    const take = (settled: LoadReport) => {
      if (!live) return;
      performance.mark('project load settled');
      setReport((shown) => shown ?? settled);
      setCustomScript(projectStore.getState().site.script ?? '');
    };
    const now = settledProjectLoad();
    if (now !== null) take(now);
    else void startProjectLoad().then(take);
    return () => {
      live = false;
    };
  }, []);

  // The panels of tabs not shown at start mount once the project has loaded and that frame is painted, so the
  // first frame mounts only what it shows; the code of everything else the frame left out loads then too.
  const [hiddenPanelsDue, setHiddenPanelsDue] = useState(false);
  useEffect(() => {
    if (report === null || hiddenPanelsDue) return undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const due = () => {
      timer = setTimeout(() => {
        setHiddenPanelsDue(true);
        void preloadTheRest();
      }, 0);
    };
    const frame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame(due) : (due(), 0);
    return () => {
      if (typeof cancelAnimationFrame === 'function') cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [report, hiddenPanelsDue]);

  const onScriptChange = useCallback(
    (text: string) => {
      review.scriptChanged(text);
      setCustomScript(text);
      projectStore.getState().setSiteScript(text);
    },
    [review],
  );

  const rails = railWidthsForWindow(settings.leftRailWidth, settings.rightRailWidth, metrics.width);
  const floor = canvasFloorForScreen(metrics.screenHeight);
  const strength = effectiveWallpaperStrength(settings.wallpaperStrength, theme);

  const responsiveActive = settings.rightTab === 'responsive';
  const leftTabs = useMemo(
    () => railTabs(LEFT_RAIL_TABS, { responsiveActive, customScript, onScriptChange }),
    [responsiveActive, customScript, onScriptChange],
  );
  const openDelivery = useCallback(() => {
    setOpenSurface('export');
    revealSection('#delivery-section');
  }, []);
  const rightTabs = useMemo(
    () => railTabs(RIGHT_RAIL_TABS, { responsiveActive, customScript, onScriptChange, onOpenDelivery: openDelivery }),
    [responsiveActive, customScript, onScriptChange, openDelivery],
  );

  const closeWelcome = () => {
    writeWelcomeDismissed();
    setWelcomeOpen(false);
  };
  const openLibrary = () => {
    closeWelcome();
    update(() => ({ leftTab: 'library' }));
    // The search field takes the focus once the panel's code is in and the tab shows it.
    whenLoaded(RAIL_PANELS.library, () =>
      nextTick(() =>
        document
          .querySelector<HTMLElement>('[role="tabpanel"]:not([hidden]) [aria-label="Snippet library"] input')
          ?.focus(),
      ),
    );
  };
  const goToChat = () => {
    update(() => ({ rightTab: 'chat' }));
    whenLoaded(RAIL_PANELS.chat, () =>
      nextTick(() => document.querySelector<HTMLElement>('.chat-panel textarea')?.focus()),
    );
  };

  const className = ['app', strength === 'panels' ? 'ui-panels-translucent' : '', still ? 'ui-motion-still' : '']
    .filter(Boolean)
    .join(' ');
  const bodyStyle: CSSProperties = { gridTemplateColumns: `${rails.left}px 8px minmax(0, 1fr) 8px ${rails.right}px` };
  const canvasStyle = { '--canvas-min-height': `${floor}px` } as CSSProperties;
  const close = () => setOpenSurface(null);
  const openSettings = () => whenLoaded(SettingsPanel, () => setOpenSurface('settings'));

  return (
    <div className={className} data-project-load={report === null ? 'pending' : 'settled'}>
      <Wallpaper theme={theme} strength={settings.wallpaperStrength} />
      <MenuBar
        onOpenExport={() => setOpenSurface('export')}
        onOpenImport={() => setOpenSurface('import')}
        onOpenVersions={() => whenLoaded(VERSION_PANEL_CODE, () => setOpenSurface('versions'))}
        onOpenSettings={openSettings}
      />
      <Toolbar
        onAbout={() => whenLoaded(AboutScreen, () => setScreen('about'))}
        onResponsive={() =>
          whenLoaded(ResponsiveView, () => setOpenSurface((s) => (s === 'responsive' ? null : 'responsive')))
        }
        responsiveOpen={openSurface === 'responsive'}
        onChat={goToChat}
        onSettings={openSettings}
      />
      <div className="app-body" style={bodyStyle}>
        <aside className="rail rail-left panel" aria-label="Building blocks">
          <RailTabs
            label="The building blocks"
            tabs={leftTabs}
            activeId={settings.leftTab}
            onActivate={(id) => update(() => ({ leftTab: id }))}
            deferHidden={!hiddenPanelsDue}
          />
        </aside>
        <RailSeparator
          orientation="vertical"
          label="Resize the building blocks rail"
          value={rails.left}
          min={LEFT_RAIL_WIDTH.min}
          max={LEFT_RAIL_WIDTH.max}
          grows="right"
          onMove={(d) =>
            update((latest) => ({ leftRailWidth: clampRailWidth(latest.leftRailWidth + d, LEFT_RAIL_WIDTH) }))
          }
        />
        <main className="canvas-column" style={canvasStyle}>
          <PageBar />
          <CanvasSlot />
          {openSurface === 'responsive' && <ResponsiveView onClose={close} />}
        </main>
        <RailSeparator
          orientation="vertical"
          label="Resize the inspector rail"
          value={rails.right}
          min={RIGHT_RAIL_WIDTH.min}
          max={RIGHT_RAIL_WIDTH.max}
          grows="left"
          onMove={(d) =>
            update((latest) => ({ rightRailWidth: clampRailWidth(latest.rightRailWidth + d, RIGHT_RAIL_WIDTH) }))
          }
        />
        <aside className="rail rail-right panel" aria-label="Inspector">
          <RailTabs
            label="The inspector"
            tabs={rightTabs}
            activeId={settings.rightTab}
            onActivate={(id) => update(() => ({ rightTab: id }))}
            deferHidden={!hiddenPanelsDue}
          />
          <ReviewFooter driver={review} />
        </aside>
      </div>
      {openSurface === 'export' && (
        <PanelDialog label="Export" onClose={close}>
          <Suspense fallback={<p className="notice">Opening the export panel…</p>}>
            <ExportPanel customScript={customScript} />
          </Suspense>
        </PanelDialog>
      )}
      {openSurface === 'import' && (
        <Suspense fallback={<p className="notice">Opening the import dialog…</p>}>
          <ImportDialog onClose={close} />
        </Suspense>
      )}
      <VersionsHost sessionId={sessionId} enabled={report !== null} open={openSurface === 'versions'} onClose={close} />
      {openSurface === 'settings' && (
        <PanelDialog label="Settings" onClose={close}>
          <SettingsPanel projectId={DEFAULT_PROJECT_ID} />
        </PanelDialog>
      )}
      <LoadBanner
        report={report}
        onDismiss={() => setReport((r) => (r === null ? r : { ...r, issues: [], repairs: [] }))}
        onRepaired={(repair) => setReport((r) => (r === null ? r : withoutRepair(r, repair)))}
      />
      <ToastHost />
      {hiddenPanelsDue && <CaptureHost />}
      <OrphanWarning />
      {welcomeOpen && <Welcome onClose={closeWelcome} onOpenLibrary={openLibrary} />}
      <AutosaveFooter autosave={autosave} />
      {screen === 'about' && <AboutScreen onClose={() => setScreen('build')} />}
    </div>
  );
}
