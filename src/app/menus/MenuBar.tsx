import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { runAction, useOffer } from '../../store/offers';
import type { TrackedSize } from '../../store/viewportSettings';
import { TRACKED_SIZE_PRESETS } from '../../viewports/sizes';
import { Icon, type IconName } from '../marks/Icon';
import { activateSaveVersion, useSaveVersionAvailable } from './saveVersion';
import { menuItems } from '../shared/useMenuKeyboard';

interface MenuBarProps {
  onOpenExport: () => void;
  onOpenVersions: () => void;
  onOpenSettings: () => void;
  onOpenImport?: () => void;
}

const MENUS = [
  { id: 'menubar-file', label: 'File', popup: 'file-menu' },
  { id: 'menubar-view', label: 'View', popup: 'view-menu' },
] as const;

export const SAVE_VERSION_NOT_BUILT = 'Not available yet: saving a version arrives with the version history.';

/** The index an arrow reaches in a menu of `count` items, wrapping. */
export function wrapIndex(current: number, step: number, count: number): number {
  return count === 0 ? -1 : (((current + step) % count) + count) % count;
}

function MenuItem(props: {
  icon?: IconName;
  label: string;
  note: string;
  onChoose: () => void;
  role?: 'menuitem' | 'menuitemcheckbox';
  checked?: boolean;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      role={props.role ?? 'menuitem'}
      aria-checked={props.role === 'menuitemcheckbox' ? props.checked === true : undefined}
      aria-disabled={props.disabled ? true : undefined}
      tabIndex={-1}
      className="menu-item"
      onClick={() => {
        if (!props.disabled) props.onChoose();
      }}
    >
      {props.icon && <Icon name={props.icon} decorative />}
      {props.role === 'menuitemcheckbox' && (
        <span className="menu-check" aria-hidden="true">
          {props.checked ? '✓' : ''}
        </span>
      )}
      <span className="menu-item-text">
        <span className="menu-item-label">{props.label}</span>
        <span className="menu-item-note">{props.note}</span>
      </span>
    </button>
  );
}

/** A View menu check item: the tracked-size row gives its label, its note and whether it is picked. */
function TrackedSizeItem(props: { size: TrackedSize | null; onChoose: (size: TrackedSize | null) => void }) {
  const offer = useOffer('setTrackedSize', props.size);
  return (
    <MenuItem
      role="menuitemcheckbox"
      checked={offer.checked}
      label={offer.label}
      note={offer.note}
      disabled={!offer.enabled}
      onChoose={() => props.onChoose(props.size)}
    />
  );
}

export function MenuBar({ onOpenExport, onOpenVersions, onOpenSettings, onOpenImport }: MenuBarProps) {
  const [open, setOpen] = useState<0 | 1 | null>(null);
  const [highlight, setHighlight] = useState(0);
  const [roving, setRoving] = useState<0 | 1>(0);
  const bar = useRef<HTMLDivElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  const saveAvailable = useSaveVersionAvailable();

  const buttonOf = (index: 0 | 1) => bar.current?.querySelector<HTMLButtonElement>(`#${MENUS[index].id}`) ?? null;

  const openMenu = (index: 0 | 1) => {
    setRoving(index);
    setHighlight(0);
    setOpen(index);
  };
  const closeMenu = (returnFocus: boolean) => {
    const was = open;
    setOpen(null);
    if (returnFocus && was !== null) buttonOf(was)?.focus();
  };

  // After the render that opened the menu (or moved the highlight), focus follows the highlighted item.
  useEffect(() => {
    if (open === null) return;
    const items = menuItems(popup.current);
    items[highlight]?.focus();
  }, [open, highlight]);

  // A press anywhere outside the bar closes the menu, without moving focus.
  useEffect(() => {
    if (open === null) return;
    const onDown = (event: PointerEvent | MouseEvent) => {
      if (bar.current && event.target instanceof Node && bar.current.contains(event.target)) return;
      setOpen(null);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const choose = (run: () => void) => {
    closeMenu(true);
    run();
  };

  const onButtonKeyDown = (index: 0 | 1, event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'Enter' || event.key === ' ' || event.key === 'ArrowDown') {
      event.preventDefault();
      event.stopPropagation();
      openMenu(index);
    } else if (open === null && event.key === 'ArrowRight' && index === 0) {
      event.preventDefault();
      setRoving(1);
      buttonOf(1)?.focus();
    } else if (open === null && event.key === 'ArrowLeft' && index === 1) {
      event.preventDefault();
      setRoving(0);
      buttonOf(0)?.focus();
    } else if (event.key === 'Escape' && open !== null) {
      event.preventDefault();
      closeMenu(true);
    }
  };

  const onMenuKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const count = menuItems(popup.current).length;
    switch (event.key) {
      case 'ArrowDown':
      case 'ArrowUp':
        event.preventDefault();
        setHighlight((current) => wrapIndex(current, event.key === 'ArrowDown' ? 1 : -1, count));
        break;
      case 'Home':
        event.preventDefault();
        setHighlight(0);
        break;
      case 'End':
        event.preventDefault();
        setHighlight(count - 1);
        break;
      case 'Escape':
        event.preventDefault();
        event.stopPropagation();
        closeMenu(true);
        break;
      case 'Tab':
        setOpen(null);
        break;
      default:
    }
  };

  let items: ReactNode = null;
  if (open === 0) {
    items = (
      <>
        <MenuItem
          icon="device-floppy"
          label="Save version"
          note={saveAvailable ? 'Records the tree as a version you can come back to.' : SAVE_VERSION_NOT_BUILT}
          disabled={!saveAvailable}
          onChoose={() => choose(() => void activateSaveVersion())}
        />
        <div role="separator" className="menu-separator" />
        {onOpenImport && (
          <MenuItem
            icon="download"
            label="Import…"
            note="Take a brand's tokens from a web page, or adopt pasted HTML."
            onChoose={() => choose(onOpenImport)}
          />
        )}
        <MenuItem
          icon="file-export"
          label="Export…"
          note="Write the page, or the whole site, to a folder."
          onChoose={() => choose(onOpenExport)}
        />
        <MenuItem
          icon="history"
          label="Version history…"
          note="The versions this page already has."
          onChoose={() => choose(onOpenVersions)}
        />
        <div role="separator" className="menu-separator" />
        <MenuItem
          icon="adjustments-horizontal"
          label="Settings…"
          note="Theme, wallpaper, motion, and the model providers."
          onChoose={() => choose(onOpenSettings)}
        />
      </>
    );
  } else if (open === 1) {
    items = (
      <>
        {TRACKED_SIZE_PRESETS.map((preset) => (
          <TrackedSizeItem
            key={preset.id}
            size={{ widthPx: preset.widthPx, heightPx: preset.heightPx }}
            onChoose={(size) => choose(() => runAction('setTrackedSize', size))}
          />
        ))}
        <div role="separator" className="menu-separator" />
        <TrackedSizeItem size={null} onChoose={(size) => choose(() => runAction('setTrackedSize', size))} />
      </>
    );
  }

  return (
    <div ref={bar} className="menubar" role="menubar" aria-label="Application menu">
      {MENUS.map((menu, index) => (
        <div key={menu.id} className="menubar-entry">
          <button
            type="button"
            id={menu.id}
            role="menuitem"
            className="menubar-button quiet"
            aria-haspopup="menu"
            aria-expanded={open === index}
            aria-controls={menu.popup}
            tabIndex={roving === index ? 0 : -1}
            onClick={() => (open === index ? closeMenu(false) : openMenu(index as 0 | 1))}
            onKeyDown={(event) => onButtonKeyDown(index as 0 | 1, event)}
          >
            {menu.label}
          </button>
          {open === index && (
            <div
              ref={popup}
              id={menu.popup}
              className="menu-popup"
              role="menu"
              aria-label={menu.label}
              onKeyDown={onMenuKeyDown}
            >
              {items}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
