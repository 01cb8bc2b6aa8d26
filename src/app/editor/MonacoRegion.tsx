// One region's editor: the code editor once it has loaded, a plain text area when it cannot. Both send every
// change through the pane's one handler and report the highlighted text.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';

import {
  EDITOR_HEIGHT_PX,
  EDITOR_OPTIONS,
  guardNoInlineCompletion,
  MODEL_SCHEME,
  READ_ONLY_OPTIONS,
} from '../../services/editor/editorBehavior';
import { configureLocalMonaco, type MonacoNamespace } from './localMonaco';
import {
  rememberRegionView,
  restoreRegionView,
  textAreaViewable,
  type ViewableEditor,
} from '../../services/editor/regionViews';
import type { CodeRegion } from '../../services/editor/regions';

export const LOADING_SENTENCE = 'Loading the editor.';

export interface MonacoRegionProps {
  region: CodeRegion;
  value: string;
  onChange: (text: string) => void;
  onSelectionText: (text: string) => void;
  /** Loads the editor; the application's own build by default. */
  loadEditor?: () => Promise<MonacoNamespace>;
}

type Editor = ReturnType<MonacoNamespace['editor']['create']>;

function prefersDark(): boolean {
  const root = document.documentElement;
  const scheme = root.style.getPropertyValue('color-scheme') || getComputedStyle(root).colorScheme || '';
  return !scheme.includes('light');
}

function monacoViewable(editor: Editor): ViewableEditor {
  return {
    getScrollTop: () => editor.getScrollTop(),
    getScrollLeft: () => editor.getScrollLeft(),
    setScrollTop: (v) => editor.setScrollTop(v),
    setScrollLeft: (v) => editor.setScrollLeft(v),
    getSelection: () => editor.getSelection(),
    setSelection: (s) => editor.setSelection(s),
  };
}

/** Follows the interface's light or dark scheme; the editor's theme is one for all its instances. */
function useEditorTheme(monaco: MonacoNamespace | null): void {
  useEffect(() => {
    if (monaco === null) return undefined;
    const apply = () => monaco.editor.setTheme(prefersDark() ? 'vs-dark' : 'vs');
    apply();
    const observer = new MutationObserver(apply);
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ['style', 'class', 'data-theme'] });
    return () => observer.disconnect();
  }, [monaco]);
}

export function MonacoRegion({
  region,
  value,
  onChange,
  onSelectionText,
  loadEditor = configureLocalMonaco,
}: MonacoRegionProps) {
  const [monaco, setMonaco] = useState<MonacoNamespace | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    loadEditor().then(
      (m) => {
        if (live) setMonaco(m);
      },
      () => {
        if (live) setFailed(true);
      },
    );
    return () => {
      live = false;
    };
  }, [loadEditor]);
  useEditorTheme(monaco);

  if (failed)
    return <FallbackRegion region={region} value={value} onChange={onChange} onSelectionText={onSelectionText} />;
  if (monaco === null) return <p className="code-region-loading notice">{LOADING_SENTENCE}</p>;
  return (
    <EditorRegion monaco={monaco} region={region} value={value} onChange={onChange} onSelectionText={onSelectionText} />
  );
}

function EditorRegion({
  monaco,
  region,
  value,
  onChange,
  onSelectionText,
}: Omit<MonacoRegionProps, 'loadEditor'> & { monaco: MonacoNamespace }) {
  const host = useRef<HTMLDivElement | null>(null);
  const editorRef = useRef<Editor | null>(null);
  const applying = useRef(false);
  const latest = useRef({ onChange, onSelectionText, value });
  latest.current = { onChange, onSelectionText, value };

  useEffect(() => {
    const container = host.current;
    if (container === null) return undefined;
    const uri = monaco.Uri.parse(`${MODEL_SCHEME}${region.id}`);
    monaco.editor.getModel(uri)?.dispose();
    const model = monaco.editor.createModel(latest.current.value, region.language, uri);
    const editor = monaco.editor.create(container, {
      ...(region.readOnly ? READ_ONLY_OPTIONS : EDITOR_OPTIONS),
      model,
      ariaLabel: region.title,
      theme: prefersDark() ? 'vs-dark' : 'vs',
    });
    editorRef.current = editor;
    guardNoInlineCompletion(monaco.languages);
    // The top-level script defaults are the ones the worker reads; the nested ones under languages do nothing.
    monaco.typescript.typescriptDefaults.setDiagnosticsOptions({
      noSemanticValidation: false,
      noSyntaxValidation: false,
    });
    restoreRegionView(region.id, monacoViewable(editor));
    const changes = editor.onDidChangeModelContent(() => {
      if (!applying.current) latest.current.onChange(editor.getValue());
    });
    const selections = editor.onDidChangeCursorSelection((event) => {
      latest.current.onSelectionText(model.getValueInRange(event.selection));
    });
    return () => {
      rememberRegionView(region.id, monacoViewable(editor));
      changes.dispose();
      selections.dispose();
      editor.dispose();
      model.dispose();
      editorRef.current = null;
    };
  }, [monaco, region.id, region.language, region.readOnly, region.title]);

  // A text that changed elsewhere (the canvas for a generated region) replaces the model's in one edit, so
  // the view keeps its scroll instead of jumping to the top.
  useEffect(() => {
    const editor = editorRef.current;
    const model = editor?.getModel();
    if (!editor || !model || model.getValue() === value) return;
    applying.current = true;
    try {
      model.pushEditOperations([], [{ range: model.getFullModelRange(), text: value }], () => null);
    } finally {
      applying.current = false;
    }
  }, [value]);

  return (
    <div
      ref={host}
      className="code-region-editor"
      data-region-editor={region.id}
      style={{ height: EDITOR_HEIGHT_PX }}
    />
  );
}

function FallbackRegion({ region, value, onChange, onSelectionText }: Omit<MonacoRegionProps, 'loadEditor'>) {
  const area = useRef<HTMLTextAreaElement | null>(null);
  // A layout effect, so the view is read before the text area leaves the document.
  useLayoutEffect(() => {
    const el = area.current;
    if (el === null) return undefined;
    restoreRegionView(region.id, textAreaViewable(el));
    return () => rememberRegionView(region.id, textAreaViewable(el));
  }, [region.id]);
  const reportSelection = () => {
    const el = area.current;
    if (el !== null) onSelectionText(el.value.slice(el.selectionStart, el.selectionEnd));
  };
  return (
    <textarea
      ref={area}
      className="code-region-fallback"
      rows={8}
      spellCheck={false}
      aria-label={`${region.title} (plain text fallback)`}
      readOnly={region.readOnly}
      value={value}
      onChange={(event) => onChange(event.target.value)}
      onSelect={reportSelection}
    />
  );
}
