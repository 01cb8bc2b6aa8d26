// What the element says, by its type: every text field writes its props key once per gesture through a
// committed draft; check boxes and choices write at once.

import { useId, useState } from 'react';

import type { Element, ElementOfType } from '../../ir/types';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { IconPicker } from '../shared/IconPicker';
import { useCommittedDraft } from '../shared/drafts';
import { Alert, CheckField, ChoiceField, DraftField, Note, PropertySection } from '../shared/fields';
import { isResolvableSrc, scriptAddressRefusal, splitItems } from '../../services/properties/values';

export const IMAGE_SOURCE_NOTE =
  'The source is an absolute URL, a data: URI, or a project asset path from the assets panel (assets/…).';
export const RELATIVE_SOURCE_ALERT =
  'This source is relative, so the compiled page resolves it nowhere. Use an absolute URL (https://…), a data: URI, or a project asset path from the assets panel (assets/…).';

type Props = Record<string, unknown>;

const propsOf = (element: Element): Props => (element.props ?? {}) as Props;
const textProp = (element: Element, key: string): string => {
  const value = propsOf(element)[key];
  return typeof value === 'string' ? value : '';
};

const setProps = (element: Element, props: Props) => projectStore.getState().setProps(element.id, props);

/** A writer for an address-like prop: a script address is refused with a sentence and never written. */
function useAddressWriter(element: Element) {
  const [refused, setRefused] = useState('');
  const writer =
    (key: string, what: string, extra: Props = {}) =>
    (text: string) => {
      const refusal = scriptAddressRefusal(text, what);
      setRefused(refusal ?? '');
      if (refusal === null) setProps(element, { [key]: text, ...extra });
    };
  return { refused, writer, clear: () => setRefused('') };
}

function TextContent({ element }: { element: Element }) {
  return (
    <DraftField
      label="Text"
      testId="props-text-content"
      multiline
      value={textProp(element, 'content')}
      write={(text) => setProps(element, { content: text })}
    />
  );
}

function ButtonContent({ element }: { element: Element }) {
  return (
    <DraftField
      label="Label"
      testId="props-button-label"
      value={textProp(element, 'label')}
      write={(text) => setProps(element, { label: text })}
    />
  );
}

function ImageContent({ element }: { element: Element }) {
  const address = useAddressWriter(element);
  const src = textProp(element, 'src');
  return (
    <>
      <DraftField
        label="Source"
        testId="props-image-src"
        placeholder="https://example.com/picture.jpg"
        value={src}
        write={address.writer('src', 'An image source')}
      />
      <Note>{IMAGE_SOURCE_NOTE}</Note>
      <Alert text={address.refused} />
      {isResolvableSrc(src) ? null : <Alert text={RELATIVE_SOURCE_ALERT} />}
      <DraftField
        label="Alternative text"
        testId="props-image-alt"
        value={textProp(element, 'alt')}
        write={(text) => setProps(element, { alt: text })}
      />
    </>
  );
}

const VIDEO_CHECKS = [
  ['controls', "Show the player's own controls"],
  ['autoplay', 'Starts on its own'],
  ['loop', 'Restarts when it ends'],
  ['muted', 'Plays without sound'],
] as const;

function VideoContent({ element }: { element: Element }) {
  const address = useAddressWriter(element);
  const props = propsOf(element);
  return (
    <>
      <DraftField
        label="Source"
        testId="props-video-src"
        placeholder="https://example.com/clip.mp4"
        value={textProp(element, 'src')}
        write={address.writer('src', 'A video source')}
      />
      <DraftField
        label="Poster image"
        testId="props-video-poster"
        placeholder="https://example.com/poster.jpg"
        value={textProp(element, 'poster')}
        write={address.writer('poster', 'A poster image')}
      />
      <Alert text={address.refused} />
      {VIDEO_CHECKS.map(([key, label]) => (
        <CheckField
          key={key}
          label={label}
          testId={`props-video-${key}`}
          checked={props[key] === true}
          onChange={(checked) => setProps(element, { [key]: checked })}
        />
      ))}
    </>
  );
}

function IconContent({ element }: { element: Element }) {
  const [picking, setPicking] = useState(false);
  return (
    <>
      <DraftField
        label="Icon name"
        testId="props-icon-name"
        placeholder="star"
        value={textProp(element, 'name')}
        write={(text) => setProps(element, { name: text })}
      />
      <ChoiceField
        element={element}
        testId="props-icon-variant"
        label="Variant"
        choices={[
          ['outline', 'Outline'],
          ['filled', 'Filled'],
        ]}
        value={textProp(element, 'variant') === 'filled' ? 'filled' : 'outline'}
        onChoose={(variant) => setProps(element, { variant })}
      />
      <button type="button" onClick={() => setPicking(true)}>
        Choose icon…
      </button>
      {picking ? (
        <IconPicker
          onChoose={(name) => {
            setProps(element, { name });
            setPicking(false);
          }}
          onClose={() => setPicking(false)}
        />
      ) : null}
    </>
  );
}

function ListContent({ element }: { element: Element }) {
  const id = useId();
  const items = propsOf(element).items;
  const list = Array.isArray(items) ? items.filter((item): item is string => typeof item === 'string') : [];
  const joined = list.join('\n');
  // Written only when the user typed, and only on leaving: an untouched field follows undo and other edits.
  const draft = useCommittedDraft(
    joined,
    (text) => {
      const next = splitItems(text);
      if (next.join('\n') !== joined || next.length !== list.length) setProps(element, { items: next });
    },
    { commitOnEnter: false, commitOnPause: false },
  );
  return (
    <>
      <div className="props-field">
        <label htmlFor={id}>Items, one per line</label>
        <textarea
          id={id}
          data-testid="props-list-items"
          rows={5}
          value={draft.draft}
          onChange={(event) => draft.onChange(event.target.value)}
          onBlur={draft.onBlur}
        />
      </div>
      <CheckField
        label="Numbered"
        testId="props-list-ordered"
        checked={propsOf(element).ordered === true}
        onChange={(ordered) => setProps(element, { ordered })}
      />
    </>
  );
}

function LinkContent({ element }: { element: ElementOfType<'link'> | Element }) {
  const pages = useProjectStore((s) => s.site.pages);
  const address = useAddressWriter(element);
  const pathId = useId();
  const pointsId = useId();
  const href = textProp(element, 'href');
  const target = textProp(element, 'targetPageId');
  const path = useCommittedDraft(href, address.writer('href', 'A link', { targetPageId: '' }));
  const pointed = pages.some((page) => page.id === target) ? target : '';
  const choose = (next: string) => {
    path.cancel();
    address.clear();
    if (next === '') setProps(element, { targetPageId: '', href });
    else setProps(element, { targetPageId: next, href: '' });
  };
  return (
    <>
      <DraftField
        label="Label"
        testId="props-link-label"
        value={textProp(element, 'label')}
        write={(text) => setProps(element, { label: text })}
      />
      <div className="props-field">
        <label htmlFor={pathId}>Path or URL</label>
        <input
          id={pathId}
          type="text"
          data-testid="props-link-href"
          placeholder="https://example.com/"
          value={path.draft}
          onChange={(event) => path.onChange(event.target.value)}
          onBlur={path.onBlur}
          onKeyDown={path.onKeyDown}
        />
      </div>
      <Alert text={address.refused} />
      <div className="props-field">
        <label htmlFor={pointsId}>Points at</label>
        <select
          id={pointsId}
          data-testid="props-link-target"
          value={pointed}
          onChange={(event) => choose(event.target.value)}
        >
          <option value="">Path outside the site</option>
          {pages.map((page) => (
            <option key={page.id} value={page.id}>
              {page.name}
            </option>
          ))}
        </select>
      </div>
    </>
  );
}

const CONTENT: Partial<Record<Element['type'], (props: { element: Element }) => React.JSX.Element>> = {
  text: TextContent,
  button: ButtonContent,
  image: ImageContent,
  video: VideoContent,
  icon: IconContent,
  list: ListContent,
  link: LinkContent,
};

export function ContentSection({ element }: { element: Element }) {
  if (element.type === 'snippet') {
    return (
      <PropertySection title="Content" testId="props-content">
        <Note>
          {`Placed from the snippet library as ${element.snippetId ?? ''}. Its markup, styling and script come from that record, so they are edited in the library rather than here.`}
        </Note>
      </PropertySection>
    );
  }
  const Body = CONTENT[element.type];
  if (Body === undefined) return null;
  return (
    <PropertySection title="Content" testId="props-content">
      <Body element={element} />
    </PropertySection>
  );
}
