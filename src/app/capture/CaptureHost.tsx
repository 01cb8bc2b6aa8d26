// The application's own capture host, for captures started where no panel holds one: the code pane's
// selection and a web reference result. Mounted once beside the rails.

import { useEffect } from 'react';

import {
  type CaptureDraft,
  type CaptureMetadata,
  draftFromReference,
  draftFromSelection,
} from '../../services/capture/drafts';
import type { CaptureLanguage } from '../../services/capture/inference';
import { useSnippetCapture } from './useSnippetCapture';

type Opener = (draft: CaptureDraft) => void;
let opener: Opener | null = null;

/** Opens the capture dialog with a draft; false when no capture host is mounted. */
export function openCaptureDraft(draft: CaptureDraft): boolean {
  if (opener === null) return false;
  opener(draft);
  return true;
}

/** The code pane's "Save selection as snippet". */
export async function captureSelection(
  code: string,
  language: CaptureLanguage,
  metadata: CaptureMetadata = {},
): Promise<boolean> {
  return openCaptureDraft(await draftFromSelection(code, { ...metadata, language }));
}

export interface ReferenceCaptureMeta {
  name: string;
  description: string;
  /** Where the result came from, such as the site's name. */
  source: string;
  url: string;
}

/** A web reference result's code, drafted and shown in the capture dialog; false when no host is mounted. */
export async function openCaptureFromText(code: string, meta: ReferenceCaptureMeta): Promise<boolean> {
  const draft = await draftFromReference(
    { name: meta.name, description: meta.description, code },
    { source: meta.source, url: meta.url },
  );
  return openCaptureDraft(draft);
}

export function CaptureHost() {
  const capture = useSnippetCapture();
  useEffect(() => {
    opener = capture.open;
    return () => {
      if (opener === capture.open) opener = null;
    };
  }, [capture.open]);
  return <>{capture.dialog}</>;
}
