// The page bar: every page of the site in site order (the export order), the home and active marks, a switch
// per page and each page's menu of actions. It holds no list of its own; it writes only through the store.

import { memo, useCallback, useEffect, useRef, useState, type FormEvent } from 'react';

import { DEFAULT_PROJECT_ID, deletePage as deletePageFiles } from '../../ipc/client';
import type { PageMeta } from '../../ir/types';
import { effectiveMobileEnabled } from '../../ir/walk';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { samePagesApartFromStamps } from '../../store/siteStamps';
import type { PageOutcome } from '../../store/types';
import { useMenuKeyboard } from '../shared/useMenuKeyboard';
import { pushToast } from '../../services/toasts/toasts';
import './pageBar.css';

export const LAST_PAGE_TOOLTIP = 'The last page cannot be deleted; a site is at least one page.';
export const HOME_PAGE_TOOLTIP = 'The home page cannot be deleted. Choose another page as home first.';

/** The confirmation's sentence; `held` is the page's element count without its root. */
export function deleteQuestion(name: string, held: number): string {
  if (held <= 0) return `Delete “${name}”? The page's version history goes with it, and this cannot be undone.`;
  const what = held === 1 ? 'one element' : `${held} elements`;
  return `Delete “${name}”? It holds ${what}, and its version history goes with it. This cannot be undone.`;
}

type Editor = 'rename' | 'route' | 'head' | null;

interface EntryProps {
  page: PageMeta;
  active: boolean;
  home: boolean;
  onlyPage: boolean;
}

const PageEntry = memo(function PageEntry({ page, active, home, onlyPage }: EntryProps) {
  const [open, setOpen] = useState(false);
  const [editor, setEditor] = useState<Editor>(null);
  const [draftName, setDraftName] = useState('');
  const [draftRoute, setDraftRoute] = useState('');
  const [draftHead, setDraftHead] = useState({ title: '', description: '', socialImage: '' });
  const [refusal, setRefusal] = useState('');
  const [pendingDelete, setPendingDelete] = useState(false);
  const entryRef = useRef<HTMLLIElement | null>(null);
  const menuButtonRef = useRef<HTMLButtonElement | null>(null);
  // Read as plain values, so an edit of the page's elements leaves the entry as it is.
  const mobileOn = useProjectStore((state) => {
    const tree = state.pages[page.id];
    return tree === undefined ? true : effectiveMobileEnabled(tree);
  });
  const held = useProjectStore((state) => {
    const tree = state.pages[page.id];
    return tree === undefined ? 0 : tree.elements.size - 1;
  });

  const close = useCallback(() => {
    setOpen(false);
    setEditor(null);
    setPendingDelete(false);
    setRefusal('');
  }, []);
  const keyboard = useMenuKeyboard({
    open: open && editor === null && !pendingDelete,
    close,
    restoreFocus: () => menuButtonRef.current?.focus(),
  });

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (entryRef.current && event.target instanceof Node && entryRef.current.contains(event.target)) return;
      close();
    };
    document.addEventListener('mousedown', onPress, true);
    return () => document.removeEventListener('mousedown', onPress, true);
  }, [open, close]);

  const store = () => projectStore.getState();
  const report = (outcome: PageOutcome): boolean => {
    setRefusal(outcome.ok ? '' : outcome.refused);
    return outcome.ok;
  };
  const openEditor = (slot: Editor) => {
    setPendingDelete(false);
    setEditor(slot);
  };

  const duplicate = () => {
    const outcome = store().duplicatePage(page.id);
    if (outcome.ok && outcome.pageId !== null) {
      store().switchPage(outcome.pageId);
      close();
    } else setRefusal(outcome.refused);
  };
  const confirmDelete = () => {
    const outcome = store().deletePage(page.id);
    if (!outcome.ok) {
      setRefusal(outcome.refused);
      return;
    }
    const name = page.name;
    void deletePageFiles(DEFAULT_PROJECT_ID, page.id).then(
      () => close(),
      () =>
        pushToast({
          id: `page-disk-delete-${page.id}`,
          mark: 'exclamation',
          message: `“${name}” was removed from the site, but its saved files could not be deleted from disk.`,
        }),
    );
  };
  const submit = (event: FormEvent, run: () => PageOutcome) => {
    event.preventDefault();
    if (report(run())) setEditor(null);
  };

  const deleteTitle = onlyPage ? LAST_PAGE_TOOLTIP : home ? HOME_PAGE_TOOLTIP : undefined;

  const item = (label: string, run: () => void, disabled = false, title?: string) => (
    <button type="button" role="menuitem" className="page-menu-item" disabled={disabled} title={title} onClick={run}>
      {label}
    </button>
  );

  return (
    <li
      ref={entryRef}
      className={`page-entry${active ? ' page-entry-active' : ''}`}
      data-page-id={page.id}
      onKeyDown={(event) => {
        if (event.key === 'Escape' && open) {
          event.preventDefault();
          close();
          menuButtonRef.current?.focus();
        }
      }}
    >
      <button
        type="button"
        className="page-switch"
        aria-current={active ? 'page' : undefined}
        title={page.name}
        onClick={() => store().switchPage(page.id)}
      >
        <span className="page-name">{page.name}</span>
        {home && <span className="page-home-tag">Home</span>}
      </button>
      <button
        ref={menuButtonRef}
        type="button"
        className="page-menu-button"
        aria-label={`Actions for page ${page.name}`}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => (open ? close() : setOpen(true))}
      >
        ⋯
      </button>
      {open && (
        <div className="page-menu-popover">
          {editor === null && !pendingDelete && (
            <div
              role="menu"
              aria-label={`Actions for page ${page.name}`}
              className="page-menu"
              ref={(node) => {
                keyboard.containerRef.current = node;
              }}
              onKeyDown={keyboard.onKeyDown}
            >
              {item('Rename…', () => {
                setDraftName(page.name);
                openEditor('rename');
              })}
              {item('Route…', () => {
                setDraftRoute(page.route ?? '');
                openEditor('route');
              })}
              {item('Head metadata…', () => {
                setDraftHead({
                  title: page.head?.title ?? '',
                  description: page.head?.description ?? '',
                  socialImage: page.head?.socialImage ?? '',
                });
                openEditor('head');
              })}
              {item('Duplicate', duplicate)}
              {item(mobileOn ? 'Mobile page: On — click to turn off' : 'Mobile page: Off — click to turn on', () =>
                report(store().setPageMobileEnabled(page.id, !mobileOn)),
              )}
              {item('Set as home', () => report(store().setPageHome(page.id)), home)}
              {item(
                page.errorPage === true ? 'The 404 page: this one — click to use another' : 'Use as the 404 page',
                () => report(store().setPageErrorPage(page.id)),
              )}
              {item('Move up', () => report(store().reorderPages(page.id, 'up')))}
              {item('Move down', () => report(store().reorderPages(page.id, 'down')))}
              {item(
                'Delete',
                () => {
                  setRefusal('');
                  setEditor(null);
                  setPendingDelete(true);
                },
                deleteTitle !== undefined,
                deleteTitle,
              )}
            </div>
          )}
          {editor === 'rename' && (
            <form
              className="page-form"
              onSubmit={(event) => submit(event, () => store().renamePage(page.id, { name: draftName.trim() }))}
            >
              <label>
                Page name
                <input type="text" value={draftName} autoFocus onChange={(event) => setDraftName(event.target.value)} />
              </label>
              <div className="page-form-buttons">
                <button type="submit">Save name</button>
                <button type="button" onClick={() => setEditor(null)}>
                  Cancel
                </button>
              </div>
            </form>
          )}
          {editor === 'route' && (
            <form
              className="page-form"
              onSubmit={(event) => submit(event, () => store().renamePage(page.id, { route: draftRoute }))}
            >
              <label>
                Route
                <input
                  type="text"
                  value={draftRoute}
                  autoFocus
                  placeholder="For example /products/marlixx/"
                  onChange={(event) => setDraftRoute(event.target.value)}
                />
              </label>
              <p className="notice">
                Folder names the page answers at, such as /products/marlixx/. Empty means the page exports flat, at its
                file name.
              </p>
              <div className="page-form-buttons">
                <button type="submit">Save route</button>
                <button type="button" onClick={() => setEditor(null)}>
                  Cancel
                </button>
              </div>
            </form>
          )}
          {editor === 'head' && (
            <form
              className="page-form"
              onSubmit={(event) => submit(event, () => store().setPageHead(page.id, draftHead))}
            >
              <label>
                Title
                <input
                  type="text"
                  value={draftHead.title}
                  autoFocus
                  onChange={(event) => setDraftHead({ ...draftHead, title: event.target.value })}
                />
              </label>
              <label>
                Description
                <input
                  type="text"
                  value={draftHead.description}
                  onChange={(event) => setDraftHead({ ...draftHead, description: event.target.value })}
                />
              </label>
              <label>
                Social image
                <input
                  type="text"
                  value={draftHead.socialImage}
                  placeholder="For example assets/social-card.webp"
                  onChange={(event) => setDraftHead({ ...draftHead, socialImage: event.target.value })}
                />
              </label>
              <p className="notice">
                Empty fields are derived: the title from the page's name, the description from nothing, the image from
                the site's default.
              </p>
              <div className="page-form-buttons">
                <button type="submit">Save head metadata</button>
                <button type="button" onClick={() => setEditor(null)}>
                  Cancel
                </button>
              </div>
            </form>
          )}
          {pendingDelete && (
            <div role="alertdialog" aria-label="Confirm page deletion" className="page-form">
              <p>{deleteQuestion(page.name, held)}</p>
              <div className="page-form-buttons">
                <button type="button" className="danger" autoFocus onClick={confirmDelete}>
                  Delete it
                </button>
                <button type="button" onClick={() => setPendingDelete(false)}>
                  Keep it
                </button>
              </div>
            </div>
          )}
          {refusal !== '' && (
            <p className="notice notice-error" role="alert">
              {refusal}
            </p>
          )}
        </div>
      )}
    </li>
  );
});

export function PageBar() {
  // Every edit stamps its page in the site record; the bar shows no stamp, so it keeps the list it read.
  const heldPages = useRef<readonly PageMeta[] | null>(null);
  const pages = useProjectStore((state) => {
    const last = heldPages.current;
    if (last !== null && samePagesApartFromStamps(last, state.site.pages)) return last;
    heldPages.current = state.site.pages;
    return state.site.pages;
  });
  const homePageId = useProjectStore((state) => state.site.homePageId);
  const activePageId = useProjectStore((state) => state.activePageId);
  return (
    <nav className="page-bar panel" aria-label="Pages">
      <ul className="page-list">
        {pages.map((page) => (
          <PageEntry
            key={page.id}
            page={page}
            active={page.id === activePageId}
            home={page.id === homePageId}
            onlyPage={pages.length <= 1}
          />
        ))}
      </ul>
      {/* The visible words are the accessible name's own, so speech input can say what it reads. */}
      <button
        type="button"
        className="page-add"
        aria-label="Add a page"
        onClick={() => projectStore.getState().createPage('Page')}
      >
        <span aria-hidden="true">+ </span>Add a page
      </button>
    </nav>
  );
}
