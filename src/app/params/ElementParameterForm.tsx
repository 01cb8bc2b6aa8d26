// The parameter form bound to a placed snippet element: values are the element's, writes go through the
// store. A burst of changes from one control (typing, a slider drag) is one undo step; so is a reset.

import type { SnippetV2 } from '../../corpus/snippetRecord';
import { setOwn } from '../../ir/own';
import type { ElementId, JsonObject, JsonValue } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { isMobileViewport } from '../../viewports/sizes';
import { editCoalesced } from '../../services/canvas/coalescedEdits';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { useLiveGesture } from '../shared/drafts';
import { ParameterForm } from './ParameterForm';

const EMPTY: JsonObject = {};

export function useIsMobileViewport(): boolean {
  return useProjectStore((s) => isMobileViewport(s.editedViewportId, s.viewportSizes));
}

export function ElementParameterForm({ elementId, snippet }: { elementId: ElementId; snippet: SnippetV2 }) {
  const element = useProjectStore((s) => findElement(s.tree, elementId));
  const mobile = useIsMobileViewport();
  const gesture = useLiveGesture('edit snippet parameters');
  if (element === null) return null;
  // Every keystroke is written at once; the canvas takes the newest of them with the window's next frame. Compiled
  // and sent one by one, keys typed faster than the window paints queued up behind the page, and a click made
  // meanwhile was handled before them, so the rest of the typing went into the field clicked.
  const onChange = (name: string, value: JsonValue) =>
    gesture.write(() => editCoalesced(() => projectStore.getState().setParam(elementId, name, value)));
  const onMobileChange = (name: string, value: JsonValue) =>
    gesture.write(() =>
      editCoalesced(() => {
        const store = projectStore.getState();
        const current = findElement(store.tree, elementId)?.mobile?.params ?? {};
        const next = { ...current };
        setOwn(next, name, value);
        store.setMobileParams(elementId, next);
      }),
    );
  const onReset = () => {
    gesture.end();
    const store = projectStore.getState();
    const opens = store.gesture === null;
    if (opens) store.beginGesture('reset snippet parameters');
    store.resetParams(elementId, snippet);
    projectStore.getState().setMobileParams(elementId, {});
    if (opens) projectStore.getState().endGesture();
  };
  return (
    <ParameterForm
      snippet={snippet}
      values={element.params ?? EMPTY}
      mobileValues={element.mobile?.params ?? EMPTY}
      mobile={mobile}
      onChange={onChange}
      onMobileChange={onMobileChange}
      onReset={onReset}
      onSettle={gesture.end}
      testIdPrefix="param"
    />
  );
}
