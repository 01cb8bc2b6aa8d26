// The Assets tab: fonts and images imported into the project, and the icon symbols the site's sprite
// carries. Files are copied by the host; each imported font is also recorded on the site record, so the
// properties panel, the compiler and the export read one list.

import { useCallback, useEffect, useState } from 'react';

import { DEFAULT_PROJECT_ID } from '../../ipc/backend';
import { deleteAsset, importAsset, listAssets } from '../../ipc/client';
import { openDialog } from '../../ipc/shell';
import { slugify } from '../../ir/site';
import type { SiteFontRecord, SiteSpriteSymbol } from '../../ir/types';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { IconPicker } from '../shared/IconPicker';
import { projectAssetsChanged } from '../../siteAssets/projectBytes';
import './assetsPanel.css';

const NO_FONTS: readonly SiteFontRecord[] = [];
const NO_SYMBOLS: readonly SiteSpriteSymbol[] = [];

export const FONT_WEIGHT_CHOICES: ReadonlyArray<readonly [string, string]> = [
  ['400', 'Regular (400)'],
  ['700', 'Bold (700)'],
  ['100 900', 'Variable (100 to 900)'],
];

/** The file name without its folders and its last extension; a leading dot is part of the name. */
export function stemOf(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export function uniqueFontId(family: string, records: readonly SiteFontRecord[]): string {
  const base = slugify(family);
  const taken = new Set(records.map((record) => record.id));
  if (!taken.has(base)) return base;
  for (let n = 2; ; n += 1) if (!taken.has(`${base}-${n}`)) return `${base}-${n}`;
}

function messageOf(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

function lastSegment(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** The stored fonts and images, read on mount and after every import and removal. */
export function useAssetLists(): { fonts: string[]; images: string[]; refresh: () => void } {
  const [lists, setLists] = useState<{ fonts: string[]; images: string[] }>({ fonts: [], images: [] });
  const refresh = useCallback(() => {
    const read = (kind: string) =>
      listAssets(DEFAULT_PROJECT_ID, kind).then(
        (list) => (Array.isArray(list) ? list : []),
        () => [],
      );
    void Promise.all([read('font'), read('image')]).then(([fonts, images]) => setLists({ fonts, images }));
  }, []);
  useEffect(refresh, [refresh]);
  return { ...lists, refresh };
}

interface SectionProps {
  setStatus(text: string): void;
  refresh(): void;
}

function PathField({
  label,
  value,
  onChange,
  onChoose,
}: {
  label: string;
  value: string;
  onChange(v: string): void;
  onChoose(): void;
}) {
  return (
    <div className="assets-path">
      <label>
        {label}
        <input type="text" value={value} onChange={(event) => onChange(event.target.value)} />
      </label>
      <button type="button" onClick={onChoose}>
        Choose…
      </button>
    </div>
  );
}

function FontSection({ setStatus, refresh }: SectionProps) {
  const fonts = useProjectStore((state) => state.site.fonts) ?? NO_FONTS;
  const [source, setSource] = useState('');
  const [family, setFamily] = useState('');
  const [weight, setWeight] = useState('400');
  const [style, setStyle] = useState<'normal' | 'italic'>('normal');
  const [licence, setLicence] = useState('');
  const [busy, setBusy] = useState(false);

  const choose = async () => {
    const path = await openDialog({
      title: 'Choose a font file',
      filters: [{ name: 'Web fonts', extensions: ['woff2'] }],
    }).catch(() => null);
    if (path !== null) setSource(path);
  };

  const importFont = async () => {
    setStatus('');
    const path = source.trim();
    if (path === '') {
      setStatus('Choose a woff2 file to import first.');
      return;
    }
    const familyName = family.trim() || stemOf(path);
    if (familyName === '') {
      setStatus('The family must have a name. Type one, or pick a file whose name can be the family.');
      return;
    }
    setBusy(true);
    try {
      let stored;
      try {
        stored = await importAsset(DEFAULT_PROJECT_ID, 'font', path, licence);
      } catch (reason) {
        setStatus(`The font could not be imported: ${messageOf(reason)}`);
        return;
      }
      const records = projectStore.getState().site.fonts ?? [];
      const record: SiteFontRecord = {
        id: uniqueFontId(familyName, records),
        family: familyName,
        file: stored.fileName,
        weight: weight.trim() || '400',
        style,
        licence: stored.licence,
      };
      const outcome = projectStore.getState().addImportedFont(record);
      if (!outcome.ok) {
        // The copied file would sit in the project unseen and block a second import: take it back out.
        const removed = await deleteAsset(DEFAULT_PROJECT_ID, 'font', lastSegment(stored.fileName)).then(
          () => '',
          (reason) => ` The copied file stays in the project, because it could not be removed: ${messageOf(reason)}`,
        );
        setStatus(outcome.refused + removed);
        refresh();
        return;
      }
      setStatus(
        stored.licence.trim() === ''
          ? `Imported ${familyName}. Its licence record is empty, so an export will hold it back until one is recorded here.`
          : `Imported ${familyName} with its licence record.`,
      );
      setSource('');
      setFamily('');
      setLicence('');
      refresh();
    } finally {
      setBusy(false);
    }
  };

  const removeFont = async (record: SiteFontRecord) => {
    setStatus('');
    try {
      await deleteAsset(DEFAULT_PROJECT_ID, 'font', lastSegment(record.file));
    } catch (reason) {
      setStatus(`The font file could not be removed: ${messageOf(reason)}`);
      return;
    }
    projectStore.getState().removeImportedFont(record.id);
    setStatus(`Removed ${record.family}.`);
    refresh();
  };

  return (
    <section className="assets-section" aria-labelledby="assets-fonts-heading">
      <h3 id="assets-fonts-heading">Fonts</h3>
      <PathField label="Font file" value={source} onChange={setSource} onChoose={() => void choose()} />
      <label>
        Family
        <input
          type="text"
          value={family}
          placeholder={stemOf(source.trim()) || 'Named after the file'}
          onChange={(event) => setFamily(event.target.value)}
        />
      </label>
      <div className="assets-row">
        <label>
          Weight
          <select value={weight} onChange={(event) => setWeight(event.target.value)}>
            {FONT_WEIGHT_CHOICES.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <label>
          Style
          <select value={style} onChange={(event) => setStyle(event.target.value === 'italic' ? 'italic' : 'normal')}>
            <option value="normal">Normal</option>
            <option value="italic">Italic</option>
          </select>
        </label>
      </div>
      <label>
        Licence
        <textarea
          value={licence}
          rows={3}
          placeholder="The licence text, or leave empty to use a licence file beside the font"
          onChange={(event) => setLicence(event.target.value)}
        />
      </label>
      <button type="button" disabled={busy} onClick={() => void importFont()}>
        Import font
      </button>
      <ul className="assets-list" aria-label="Imported fonts">
        {fonts.map((record) => (
          <li key={record.id}>
            <span className="assets-name">{record.family}</span>
            <span className="assets-detail">
              {record.file} · {record.weight} {record.style}
              {record.licence.trim() === '' ? ' · no licence recorded' : ''}
            </span>
            <button type="button" aria-label={`Remove ${record.family}`} onClick={() => void removeFont(record)}>
              Remove
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

function ImageSection({ setStatus, refresh, images }: SectionProps & { images: string[] }) {
  const [source, setSource] = useState('');
  const choose = async () => {
    const path = await openDialog({
      title: 'Choose an image',
      filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif', 'svg', 'avif'] }],
    }).catch(() => null);
    if (path !== null) setSource(path);
  };
  const importImage = async () => {
    setStatus('');
    const path = source.trim();
    if (path === '') {
      setStatus('Choose an image file to import first.');
      return;
    }
    try {
      const stored = await importAsset(DEFAULT_PROJECT_ID, 'image', path);
      setStatus(`Imported ${stored.fileName}. Set it on an image element with this path as its source.`);
      setSource('');
      refresh();
    } catch (reason) {
      setStatus(`The image could not be imported: ${messageOf(reason)}`);
    }
  };
  const removeImage = async (path: string) => {
    setStatus('');
    try {
      await deleteAsset(DEFAULT_PROJECT_ID, 'image', lastSegment(path));
      setStatus(`Removed ${path}. Pages that reference it will show a broken image.`);
      refresh();
    } catch (reason) {
      setStatus(`The image could not be removed: ${messageOf(reason)}`);
    }
  };
  return (
    <section className="assets-section" aria-labelledby="assets-images-heading">
      <h3 id="assets-images-heading">Images</h3>
      <PathField label="Image file" value={source} onChange={setSource} onChoose={() => void choose()} />
      <button type="button" onClick={() => void importImage()}>
        Import image
      </button>
      <ul className="assets-list" aria-label="Imported images">
        {images.map((path) => (
          <li key={path}>
            <span className="assets-name">{path}</span>
            <button type="button" aria-label={`Remove ${path}`} onClick={() => void removeImage(path)}>
              Remove
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

function SpriteSection({ setStatus }: { setStatus(text: string): void }) {
  const sprite = useProjectStore((state) => state.site.sprite) ?? NO_SYMBOLS;
  const [variant, setVariant] = useState<'outline' | 'filled'>('outline');
  const [picking, setPicking] = useState(false);
  const chosen = (name: string) => {
    const outcome = projectStore.getState().addSpriteSymbol({ name, variant });
    setStatus(outcome.ok ? '' : outcome.refused);
    setPicking(false);
  };
  return (
    <section className="assets-section" aria-labelledby="assets-sprite-heading">
      <h3 id="assets-sprite-heading">Sprite symbols</h3>
      <div className="assets-row">
        <label>
          Variant
          <select
            value={variant}
            onChange={(event) => setVariant(event.target.value === 'filled' ? 'filled' : 'outline')}
          >
            <option value="outline">Outline</option>
            <option value="filled">Filled</option>
          </select>
        </label>
        <button type="button" onClick={() => setPicking(true)}>
          Choose symbol…
        </button>
      </div>
      {picking && <IconPicker onChoose={chosen} onClose={() => setPicking(false)} />}
      <ul className="assets-list" aria-label="Sprite symbols">
        {sprite.map((symbol) => (
          <li key={`${symbol.variant}/${symbol.name}`}>
            <span className="assets-name">{symbol.name}</span>
            <span className="assets-detail">{symbol.variant}</span>
            <button
              type="button"
              aria-label={`Remove ${symbol.name} (${symbol.variant})`}
              onClick={() => projectStore.getState().removeSpriteSymbol(symbol)}
            >
              Remove
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function AssetsPanel() {
  const [status, setStatus] = useState('');
  const { images, refresh: reread } = useAssetLists();
  // The sections call this after every import and removal: the lists and every preview read the files again.
  const refresh = useCallback(() => {
    projectAssetsChanged();
    reread();
  }, [reread]);
  return (
    <div className="assets-panel">
      <h2>Assets</h2>
      <p className="assets-status" role="status">
        {status}
      </p>
      <FontSection setStatus={setStatus} refresh={refresh} />
      <ImageSection setStatus={setStatus} refresh={refresh} images={images} />
      <SpriteSection setStatus={setStatus} />
    </div>
  );
}
