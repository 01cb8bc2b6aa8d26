// One element's menu: rename, duplicate, create a page from it, copy it to another page, convert its kind,
// move it out one level, delete it. One menu is open at a time across the page; the layers panel and the
// canvas overlay render this same component.

import { useCallback, useEffect, useRef, useState, type FormEvent, type SyntheticEvent } from 'react';
import { createPortal } from 'react-dom';

import { kindConversionPreview } from '../../ir/convert';
import type { Element, ElementKind, PageId } from '../../ir/types';
import { isRefused } from '../../ir/refusal';
import { findElement } from '../../ir/walk';
import { offerOf, runAction } from '../../store/offers';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { Icon } from '../marks/Icon';
import { useMenuKeyboard } from '../shared/useMenuKeyboard';
import { PagePicker } from '../pages/PagePicker';
import { pushToast } from '../../services/toasts/toasts';
import {
  deletedSentence,
  descendantCount,
  popoverPosition,
  POPOVER_HEIGHT,
  type TriggerRect,
} from '../../services/panels/layersModel';
import './layersPanel.css';

export const ROOT_PAGE_TITLE = 'The page root is the whole page; duplicate the page instead.';
export const NO_OTHER_PAGE_TITLE = 'There is no other page to copy to yet.';
const CONVERSION_LEDE =
  'An anchored element is positioned absolutely and needs a declared behaviour at narrow widths. A flow element reflows with the page. These declared properties change hands:';

// The open instance's closer: opening another menu closes it first.
let closeOpenMenu: (() => void) | null = null;

type View = 'items' | 'rename' | 'convert' | 'pick';

export interface ElementMenuProps {
  element: Element;
}

/** Stops the menu's own events at its edge, so a row or overlay around it never reads them as its own. */
const contain = (event: SyntheticEvent) => event.stopPropagation();

export function ElementMenu({ element }: ElementMenuProps) {
  const [open, setOpen] = useState(false);
  const [anchor, setAnchor] = useState<TriggerRect | null>(null);
  const [view, setView] = useState<View>('items');
  const [refusal, setRefusal] = useState('');
  const [draft, setDraft] = useState('');
  const triggerRef = useRef<HTMLButtonElement | null>(null);
  const popoverRef = useRef<HTMLDivElement | null>(null);
  const pageCount = useProjectStore((state) => state.site.pages.length);

  const close = useCallback(() => {
    setOpen(false);
    setView('items');
    setRefusal('');
    setDraft('');
    if (closeOpenMenu === closeSelf.current) closeOpenMenu = null;
  }, []);
  const closeSelf = useRef(close);
  closeSelf.current = close;

  const keyboard = useMenuKeyboard({
    open: open && view === 'items',
    close,
    restoreFocus: () => triggerRef.current?.focus(),
  });

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (triggerRef.current?.contains(target) || popoverRef.current?.contains(target))) return;
      close();
    };
    // A press inside a preview frame never reaches this document; the focus moving into the frame tells of it.
    const onBlur = () => {
      if (document.activeElement instanceof HTMLIFrameElement) close();
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    window.addEventListener('blur', onBlur);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true);
      window.removeEventListener('blur', onBlur);
    };
  }, [open, close]);

  useEffect(
    () => () => {
      if (closeOpenMenu === closeSelf.current) closeOpenMenu = null;
    },
    [],
  );

  const toggle = () => {
    if (open) {
      close();
      return;
    }
    if (closeOpenMenu !== null) closeOpenMenu();
    const rect = triggerRef.current?.getBoundingClientRect();
    setAnchor(rect ? { top: rect.top, bottom: rect.bottom, right: rect.right } : { top: 0, bottom: 0, right: 0 });
    closeOpenMenu = close;
    setOpen(true);
  };

  const isRoot = element.parent === undefined;
  const store = () => projectStore.getState();
  const parent = element.parent === undefined ? null : findElement(store().tree, element.parent);
  const grandparentId = parent?.parent;
  const otherKind: ElementKind = element.kind === 'anchored' ? 'flow' : 'anchored';

  const duplicate = () => {
    const id = store().duplicateElement(element.id);
    if (id !== null) store().select([id]);
    close();
  };
  const createPage = () => {
    const outcome = store().createPageFromElement(store().activePageId, element.id);
    if (outcome.ok) close();
    else setRefusal(outcome.refused);
  };
  const copyTo = (pageId: PageId) => {
    const outcome = store().copySubtreeToPage(store().activePageId, element.id, pageId);
    if (outcome.ok) close();
    else {
      setView('items');
      setRefusal(outcome.refused);
    }
  };
  const moveOut = () => {
    if (parent === null || grandparentId === undefined) return;
    const grandparent = findElement(store().tree, grandparentId);
    if (grandparent === null) return;
    store().moveElement(element.id, grandparentId, grandparent.children.indexOf(parent.id) + 1);
    close();
  };
  const askDelete = () => {
    const name = element.name;
    const inside = descendantCount(store().tree, element.id);
    const outcome = store().removeElementKeepingBindings(element.id);
    if (!outcome.removed) {
      setRefusal(isRefused(outcome) ? outcome.refused : `“${name}” could not be removed.`);
      return;
    }
    close();
    pushToast({
      id: `element-delete-${element.id}`,
      mark: 'exclamation',
      message: deletedSentence(name, inside),
      action: { label: offerOf(projectStore.getState(), 'undo').label, run: () => runAction('undo') },
    });
  };
  const rename = (event: FormEvent) => {
    event.preventDefault();
    const name = draft.trim();
    if (name === '') return;
    store().renameElement(element.id, name);
    close();
  };
  const convert = () => {
    store().convertKind(element.id, otherKind);
    close();
  };

  const item = (label: string, run: () => void, disabled = false, title?: string) => (
    <button type="button" role="menuitem" className="element-menu-item" disabled={disabled} title={title} onClick={run}>
      {label}
    </button>
  );

  let body;
  if (view === 'rename') {
    body = (
      <form className="element-menu-form" onSubmit={rename} aria-label={`Alias for ${element.id}`}>
        <label>
          {`Alias for ${element.id}`}
          <input type="text" value={draft} autoFocus onChange={(event) => setDraft(event.target.value)} />
        </label>
        <div className="element-menu-buttons">
          <button type="submit">Save alias</button>
          <button type="button" onClick={() => setView('items')}>
            Cancel
          </button>
        </div>
      </form>
    );
  } else if (view === 'convert') {
    const preview = kindConversionPreview(store().tree, element.id, otherKind);
    body = (
      <div className="element-menu-form" role="group" aria-label="Conversion preview">
        <h3>{otherKind === 'anchored' ? 'Make this anchored?' : 'Make this flow?'}</h3>
        <p className="notice">{CONVERSION_LEDE}</p>
        {preview.keeps.length > 0 ? (
          <>
            <p className="element-menu-list-title">{`Kept (${preview.keeps.length})`}</p>
            <ul aria-label="Kept">
              {preview.keeps.map((name) => (
                <li key={name}>{name}</li>
              ))}
            </ul>
          </>
        ) : (
          <p className="notice">Nothing declared survives.</p>
        )}
        {preview.drops.length > 0 ? (
          <>
            <p className="element-menu-list-title">{`Dropped (${preview.drops.length})`}</p>
            <ul aria-label="Dropped">
              {preview.drops.map((name) => (
                <li key={name}>{name}</li>
              ))}
            </ul>
          </>
        ) : (
          <p className="notice">Nothing declared is lost.</p>
        )}
        <div className="element-menu-buttons">
          <button type="button" autoFocus onClick={convert}>
            Convert it
          </button>
          <button type="button" onClick={() => setView('items')}>
            Keep it as it is
          </button>
        </div>
      </div>
    );
  } else if (view === 'pick') {
    body = <PagePicker onPick={copyTo} onCancel={() => setView('items')} />;
  } else {
    body = (
      <>
        {item('Rename…', () => {
          setDraft(element.name);
          setRefusal('');
          setView('rename');
        })}
        {item('Duplicate', duplicate, isRoot)}
        {item('Create page from element', createPage, isRoot, isRoot ? ROOT_PAGE_TITLE : undefined)}
        {item(
          'Copy to page…',
          () => {
            setRefusal('');
            setView('pick');
          },
          pageCount <= 1,
          pageCount <= 1 ? NO_OTHER_PAGE_TITLE : undefined,
        )}
        {item(otherKind === 'anchored' ? 'Make anchored…' : 'Make flow…', () => {
          setRefusal('');
          setView('convert');
        })}
        {item('Move out one level', moveOut, parent === null || grandparentId === undefined)}
        {item('Delete', askDelete, isRoot)}
      </>
    );
  }

  const position =
    anchor === null ? null : popoverPosition(anchor, { width: window.innerWidth, height: window.innerHeight });

  return (
    <span className="element-menu" onClick={contain} onKeyDown={contain} onDoubleClick={contain}>
      <button
        ref={triggerRef}
        type="button"
        className="element-menu-trigger icon-button"
        aria-label={`Actions for ${element.name}`}
        aria-haspopup="menu"
        aria-expanded={open}
        onPointerDown={contain}
        onMouseDown={contain}
        onClick={toggle}
      >
        <Icon name="dots-vertical" size={14} decorative />
      </button>
      {open &&
        position !== null &&
        createPortal(
          <div
            ref={(node) => {
              popoverRef.current = node;
              keyboard.containerRef.current = node;
            }}
            className="element-menu-popover"
            role={view === 'items' ? 'menu' : 'dialog'}
            aria-label={`Actions for ${element.name}`}
            style={
              position.above === true
                ? // Drawn up from the box's bottom edge, so a menu shorter than its box still meets the trigger.
                  { top: position.top + POPOVER_HEIGHT, left: position.left, transform: 'translateY(-100%)' }
                : { top: position.top, left: position.left }
            }
            onKeyDown={(event) => {
              if (view === 'items') keyboard.onKeyDown(event);
              else if (event.key === 'Escape') {
                event.preventDefault();
                close();
                triggerRef.current?.focus();
              }
            }}
            onClick={contain}
            onPointerDown={contain}
          >
            {body}
            {refusal !== '' && (
              <p className="notice notice-error" role="alert">
                {refusal}
              </p>
            )}
          </div>,
          document.body,
        )}
    </span>
  );
}
