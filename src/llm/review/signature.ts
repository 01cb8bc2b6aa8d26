// Fingerprints of proposed changes, and the two registers of what the user declined. The registers live for
// as long as the interface runs and are shared by the chat, the editor review and the background daemon, so
// nothing the user turned down is proposed or applied again.

/** What a proposed change is: where it lands, what sort of edit, and the text before and after. */
export interface ChangeIdentity {
  /** An element id, region name, snippet id or proposal id. */
  target: string;
  /** "replace-lines", "auto-fix" and the like. */
  kind: string;
  before: string;
  after: string;
}

/** Eight lowercase hexadecimal digits. */
export type ChangeSignature = string;

/** 32-bit FNV-1a over the UTF-16 code units of a text, as eight hexadecimal digits. */
export function fnv1aHex(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193);
  }
  return (hash >>> 0).toString(16).padStart(8, '0');
}

/** The fingerprint of the JSON text of {target, kind, before, after}, in that member order. */
export function signatureOf(identity: ChangeIdentity): ChangeSignature {
  const { target, kind, before, after } = identity;
  return fnv1aHex(JSON.stringify({ target, kind, before, after }));
}

// ---- The rejection register ----------------------------------------------------------------------------------

const rejections = new Map<ChangeSignature, string>();

/** Records a declined change; the first reason given for a signature is the one kept. */
export function rejectChange(signature: ChangeSignature, reason: string): void {
  if (!rejections.has(signature)) rejections.set(signature, reason);
}

export function isRejected(signature: ChangeSignature): boolean {
  return rejections.has(signature);
}

export function rejectionReason(signature: ChangeSignature): string | null {
  return rejections.get(signature) ?? null;
}

export function clearRejections(): void {
  rejections.clear();
}
