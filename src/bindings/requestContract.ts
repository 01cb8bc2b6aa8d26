// What an action snippet can actually put on the wire, and which kind of endpoint it talks to. Read from
// the record alone: its net.* hooks set the outer bounds, and the literals in its own code narrow them.

import type { SnippetV2 } from '../corpus/snippetRecord';
import type { HttpMethod, RequestContract } from './types';

const UPLOAD_CONTRACT: RequestContract = { methods: ['POST', 'PUT'], contentTypes: ['multipart/form-data'] };
const FETCH_CONTRACT: RequestContract = {
  methods: ['GET', 'POST', 'PUT', 'PATCH', 'DELETE'],
  contentTypes: ['application/json', 'application/x-www-form-urlencoded', 'multipart/form-data'],
};

// method: 'POST'  /  "Content-Type": "application/json"  (any of the three quote kinds, any case).
const METHOD_LITERAL = /method\s*:\s*(['"`])([A-Za-z]+)\1/gi;
const CONTENT_TYPE_LITERAL = /(['"`])content-type\1\s*:\s*(['"`])([^'"`\r\n]+)\2/gi;

function hookNames(snippet: SnippetV2): string[] {
  const hooks: unknown = snippet.hooks;
  if (!Array.isArray(hooks)) return [];
  return hooks
    .map((hook: unknown) => (hook as { name?: unknown })?.name)
    .filter((name): name is string => typeof name === 'string');
}

function codeText(snippet: SnippetV2): string {
  const blocks = snippet.code_blocks ?? {};
  const parts = [blocks.javascript_code, blocks.html_code].filter((part): part is string => typeof part === 'string');
  return parts.join('\n');
}

function provides(snippet: SnippetV2 | null | undefined, role: string): boolean {
  return Array.isArray(snippet?.provides) && (snippet.provides as string[]).includes(role);
}

/**
 * The methods and content types a snippet can issue. net.upload bounds it to a multipart POST or PUT,
 * net.fetch to the usual five methods and three body types, nothing else to no request at all. Every
 * literal in the code that lies inside those bounds narrows them (a fetch with GET and another with POST
 * issues both); literals outside the bounds are ignored. The contract's own order is kept.
 */
export function requestContractFor(snippet: SnippetV2): RequestContract {
  const net = hookNames(snippet).filter((name) => name.startsWith('net.'));
  const base = net.includes('net.upload') ? UPLOAD_CONTRACT : net.includes('net.fetch') ? FETCH_CONTRACT : null;
  if (base === null) return { methods: [], contentTypes: [] };

  const code = codeText(snippet);
  const namedMethods = new Set<string>();
  for (const match of code.matchAll(METHOD_LITERAL)) namedMethods.add(match[2].toUpperCase());
  const namedTypes = new Set<string>();
  for (const match of code.matchAll(CONTENT_TYPE_LITERAL)) namedTypes.add(match[3].trim().toLowerCase());

  const inMethods = base.methods.filter((method) => namedMethods.has(method));
  const inTypes = base.contentTypes.filter((type) => namedTypes.has(type));
  return {
    methods: inMethods.length > 0 ? inMethods : [...base.methods],
    contentTypes: inTypes.length > 0 ? inTypes : [...base.contentTypes],
  };
}

export type EndpointKind = 'generated-handler' | 'browser';

/** A record that provides linked.endpoint is answered by a generated PHP handler; anything else by the browser. */
export function endpointKind(snippet: SnippetV2 | null | undefined): EndpointKind {
  return provides(snippet, 'linked.endpoint') ? 'generated-handler' : 'browser';
}

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;

/**
 * Blank is unusable; text without a leading scheme is project-relative and usable; with a scheme only
 * http and https are. "localhost:8080/api" reads as the scheme "localhost", so it is refused.
 */
export function isUsableEndpointUrl(url: unknown): boolean {
  if (typeof url !== 'string' || url.trim() === '') return false;
  const scheme = SCHEME.exec(url);
  if (scheme === null) return true;
  const name = scheme[0].slice(0, -1).toLowerCase();
  return name === 'http' || name === 'https';
}

export function isHttpMethod(value: unknown): value is HttpMethod {
  return typeof value === 'string' && (FETCH_CONTRACT.methods as string[]).includes(value);
}
