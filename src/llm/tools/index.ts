// The six tools a chat turn offers the model. Each reads the application's own state and answers a value or
// one refusal sentence the model reads; none changes the page. Arguments are outside data: text that is not
// a JSON object is refused rather than answered with defaults.

import { designTokensReport } from './designTokens';
import { bindingCandidatesOf } from './suggest';
import { buildManifest } from '../../compiler/dependencyManifest';
import { compile } from '../../compiler/compile';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import { isPlainObject } from '../../ipc/narrow';
import { searchLibrary } from '../../ipc/libraryCommands';
import type { LibraryFilters, LibraryHit, LlmToolDef } from '../../ipc/types';
import { ELEMENT_TYPES } from '../../ir/ids';
import type { DesignToken, ElementTree, SiteTheme } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { tier0Findings } from '../review/ladder';
import type { Finding } from '../review/findings';
import { noOverflowProbe, tier1Rules } from '../review/tier1Rules';

export interface ToolContext {
  tree: ElementTree;
  registry: SnippetRegistry;
  /** The site's design tokens, for compiling the page the validators check. */
  tokens?: readonly DesignToken[];
  /** The site's named themes and the default one's id, as the site record holds them. */
  themes?: readonly SiteTheme[];
  defaultThemeId?: string;
}

export type ToolOutcome = { ok: true; value: unknown } | { ok: false; reason: string };

export interface ToolDeps {
  search: (query: string, filters: LibraryFilters, limit: number) => Promise<LibraryHit[]>;
}

export const defaultToolDeps: ToolDeps = { search: searchLibrary };

export const SEARCH_LIMIT_MIN = 1;
export const SEARCH_LIMIT_MAX = 50;
export const SEARCH_LIMIT_DEFAULT = 10;

const NO_PARAMETERS = { type: 'object', properties: {} };

export const TOOL_TOOLS: readonly LlmToolDef[] = [
  {
    name: 'library_search',
    description:
      'Search the curated snippet library. Call this before writing any code of your own: a library snippet that already does the work is better than generated code.',
    schema: {
      type: 'object',
      properties: {
        query: { type: 'string', description: 'Free-text query, or empty to browse by filter.' },
        category: { type: 'string' },
        mobileStates: { type: 'array', items: { type: 'string' } },
        hooks: { type: 'array', items: { type: 'string' } },
        limit: { type: 'number' },
      },
    },
  },
  {
    name: 'get_element',
    description: 'One element subtree by stable id, with its styles, parameters and bindings.',
    schema: {
      type: 'object',
      properties: { id: { type: 'string', description: 'The stable element id.' } },
      required: ['id'],
    },
  },
  {
    name: 'get_dependency_manifest',
    description: 'What the page requires, what satisfies it, and what conflicts.',
    schema: NO_PARAMETERS,
  },
  {
    name: 'run_validators',
    description: 'Run the deterministic checks over the page and return every finding.',
    schema: NO_PARAMETERS,
  },
  {
    name: 'read_design_tokens',
    description:
      "The site's design tokens (id, CSS custom property, kind, value) and its named themes: which theme is the default and, for each theme, the tokens whose values it overrides, adds or lacks.",
    schema: NO_PARAMETERS,
  },
  {
    name: 'suggest_bindings',
    description: 'The library actions that suit connecting one element kind to another.',
    schema: {
      type: 'object',
      properties: { triggerType: { type: 'string' }, targetType: { type: 'string' } },
      required: ['triggerType', 'targetType'],
    },
  },
];

const READING_TOOLS = ['library_search', 'get_element', 'get_dependency_manifest', 'run_validators'];

export const TOOL_SETS: Readonly<Record<string, readonly string[]>> = {
  implement: TOOL_TOOLS.map((t) => t.name),
  fix: TOOL_TOOLS.map((t) => t.name),
  explain: READING_TOOLS,
};

export function toolDefs(): LlmToolDef[] {
  return TOOL_TOOLS.map((t) => ({ ...t }));
}

export function toolDefsFor(intent: string): LlmToolDef[] {
  const names = Object.prototype.hasOwnProperty.call(TOOL_SETS, intent) ? TOOL_SETS[intent]! : TOOL_SETS.implement!;
  return TOOL_TOOLS.filter((t) => names.includes(t.name)).map((t) => ({ ...t }));
}

const refuse = (reason: string): ToolOutcome => ({ ok: false, reason });

function searchLimit(value: unknown): number {
  if (typeof value === 'number' && Number.isFinite(value))
    return Math.min(SEARCH_LIMIT_MAX, Math.max(SEARCH_LIMIT_MIN, Math.floor(value)));
  return SEARCH_LIMIT_DEFAULT;
}

const stringArray = (value: unknown): string[] | undefined =>
  Array.isArray(value) && value.every((v) => typeof v === 'string') ? [...(value as string[])] : undefined;

function projectHit(hit: LibraryHit): Record<string, unknown> {
  const out: Record<string, unknown> = { id: hit.id };
  for (const key of ['name', 'category', 'description', 'mobileState', 'parameterTypes'] as const) {
    if (hit[key] !== undefined) out[key] = hit[key];
  }
  const checks = hit.validationState ?? hit.verdict;
  if (checks !== undefined) out.validationState = checks;
  return out;
}

/** A finding as plain data: a repair travels as its label only. */
function findingValue(finding: Finding): Record<string, unknown> {
  return {
    id: finding.id,
    tier: finding.tier,
    source: finding.source,
    ruleId: finding.ruleId,
    message: finding.message,
    elementId: finding.elementId,
    autoFix: finding.autoFix === null ? null : { label: finding.autoFix.label },
  };
}

function runValidators(context: ToolContext): Finding[] {
  const compiled = compile(context.tree, {
    snippets: context.registry,
    theme: {
      tokens: [...(context.tokens ?? [])],
      ...(context.themes !== undefined && context.themes.length > 0 ? { themes: [...context.themes] } : {}),
      ...(context.defaultThemeId !== undefined ? { defaultThemeId: context.defaultThemeId } : {}),
    },
  });
  const tier1Context = {
    tree: context.tree,
    compiled,
    manifest: buildManifest(context.tree, context.registry, context.tokens ?? []),
    registry: context.registry,
    overflow: noOverflowProbe,
  };
  const findings = [...tier0Findings(compiled)];
  for (const rule of tier1Rules()) findings.push(...rule.detect(tier1Context));
  return findings;
}

export async function executeTool(
  name: string,
  argsText: string,
  context: ToolContext,
  deps: ToolDeps = defaultToolDeps,
): Promise<ToolOutcome> {
  let args: unknown = {};
  if (typeof argsText === 'string' && argsText.trim() !== '') {
    try {
      args = JSON.parse(argsText);
    } catch {
      return refuse(`The arguments for ${name} were not valid JSON.`);
    }
  }
  if (!isPlainObject(args)) {
    return refuse(
      `The arguments for ${name} were not a JSON object, so the call was refused rather than answered with defaults.`,
    );
  }
  switch (name) {
    case 'library_search': {
      const filters: LibraryFilters = {};
      if (typeof args.category === 'string') filters.category = args.category;
      const mobileStates = stringArray(args.mobileStates);
      if (mobileStates !== undefined) filters.mobileStates = mobileStates;
      const hooks = stringArray(args.hooks);
      if (hooks !== undefined) filters.hooks = hooks;
      const query = typeof args.query === 'string' ? args.query : '';
      const hits = await deps.search(query, filters, searchLimit(args.limit));
      return { ok: true, value: (Array.isArray(hits) ? hits : []).map(projectHit) };
    }
    case 'get_element': {
      if (typeof args.id !== 'string') return refuse('Name the element id to read.');
      const element = findElement(context.tree, args.id);
      if (element === null) return refuse(`No element with id ${args.id} is on the page.`);
      return { ok: true, value: element };
    }
    case 'get_dependency_manifest':
      return { ok: true, value: buildManifest(context.tree, context.registry, context.tokens ?? []) };
    case 'run_validators':
      return { ok: true, value: runValidators(context).map(findingValue) };
    case 'read_design_tokens':
      return {
        ok: true,
        value: designTokensReport({
          tokens: context.tokens ?? [],
          ...(context.themes !== undefined ? { themes: context.themes } : {}),
          ...(context.defaultThemeId !== undefined ? { defaultThemeId: context.defaultThemeId } : {}),
        }),
      };
    case 'suggest_bindings': {
      const { triggerType, targetType } = args;
      if (typeof triggerType !== 'string' || typeof targetType !== 'string')
        return refuse('Name both the trigger and the target element types.');
      const known = ELEMENT_TYPES as readonly string[];
      if (!known.includes(triggerType) || !known.includes(targetType)) {
        return refuse(
          `Element types are one of ${ELEMENT_TYPES.join(', ')}; "${triggerType}" and "${targetType}" must both be.`,
        );
      }
      return { ok: true, value: bindingCandidatesOf(context.registry, triggerType, targetType) };
    }
    default:
      return refuse(`No tool named ${name}.`);
  }
}
