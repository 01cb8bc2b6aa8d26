// The one-shot call that asks the configured model how the waiting elements should behave at one narrow
// width. The model is offered a single tool whose only legal output is a scaling kind and a rationale per
// element; nothing here writes anywhere: the scaling panel hands the entries to the store, which judges them.

import { compile } from '../../compiler/compile';
import { ANCHOR_BREAKPOINT_PX } from '../../compiler/layout';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import { searchLibrary } from '../../ipc/libraryCommands';
import type { LibraryHit } from '../../ipc/types';
import { isPlainRecord } from '../../ir/own';
import {
  SCALING_KINDS,
  type DesignToken,
  type ElementId,
  type ElementTree,
  type ScalingKind,
  type ScalingPlan,
} from '../../ir/types';
import { classNameFor, findElement } from '../../ir/walk';
import { requireProvider, type ToolDef } from '../../providers';
import type { ScalingProposalEntry } from '../../store/types';

export const LIBRARY_PATTERN_LIMIT = 4;
export const PROPOSAL_MAX_TOKENS = 2048;

export interface ScalingProposalRequest {
  tree: ElementTree;
  registry: SnippetRegistry;
  plan: ScalingPlan;
  target: string;
  targetWidthPx: number;
  tokens: readonly DesignToken[];
  /** Without it the call's spend is not booked. */
  projectId?: string;
}

export const PROPOSE_SCALING_TOOL: ToolDef = {
  name: 'propose_scaling',
  description:
    'File one scaling proposal per element you judge, for the target width you were given. Choose from the six kinds: reflow, scale, fixed, hidden, relocate, resize. Give a short rationale for each. Do not propose anything for an element you were not given.',
  schema: {
    type: 'object',
    properties: {
      proposals: {
        type: 'array',
        items: {
          type: 'object',
          properties: {
            elementId: { type: 'string', description: 'The stable element id, exactly as given.' },
            target: { type: 'string', description: 'The viewport id asked about, exactly as given.' },
            proposedKind: { type: 'string', enum: [...SCALING_KINDS] },
            rationale: { type: 'string', description: 'One or two sentences saying why.' },
            confidence: { type: 'number', description: 'How sure you are, 0 to 1. Optional.' },
          },
          required: ['elementId', 'target', 'proposedKind', 'rationale'],
        },
      },
    },
    required: ['proposals'],
  },
};

export const SCALING_SYSTEM =
  'You advise on how absolutely-positioned page elements should behave at a narrow viewport. Answer by calling the propose_scaling tool exactly once, with one entry per element you were given. The only legal output is a kind choice per element and a rationale: never write CSS, HTML or JavaScript, and never name an element you were not given.';

export const NO_TOOL_CALL_SENTENCE = 'The model answered without a propose_scaling call, so there is nothing to file.';

const KINDS: ReadonlySet<string> = new Set(SCALING_KINDS);

/** The model's tool arguments as proposal entries for the target; throws a sentence when nothing is usable. */
export function parseProposals(argumentsJson: string, target: string): ScalingProposalEntry[] {
  let value: unknown;
  try {
    value = JSON.parse(argumentsJson);
  } catch {
    value = null;
  }
  if (value === null)
    throw new Error(`The propose_scaling arguments were not valid JSON, so nothing was filed for ${target}.`);
  const raw: unknown[] | null = Array.isArray(value)
    ? value
    : isPlainRecord(value) && Array.isArray(value.proposals)
      ? (value.proposals as unknown[])
      : null;
  if (raw === null)
    throw new Error(`The propose_scaling arguments carried no proposal list, so nothing was filed for ${target}.`);
  const kept: ScalingProposalEntry[] = [];
  for (const item of raw) {
    if (!isPlainRecord(item)) continue;
    const { elementId, proposedKind, rationale, confidence } = item;
    if (typeof elementId !== 'string' || elementId === '') continue;
    if (item.target !== target) continue;
    if (typeof proposedKind !== 'string' || !KINDS.has(proposedKind)) continue;
    if (typeof rationale !== 'string' || rationale.trim() === '') continue;
    const entry: ScalingProposalEntry = { elementId, target, kind: proposedKind as ScalingKind, rationale };
    if (typeof confidence === 'number' && Number.isFinite(confidence) && confidence >= 0 && confidence <= 1)
      entry.confidence = confidence;
    kept.push(entry);
  }
  if (raw.length > 0 && kept.length === 0) {
    throw new Error(
      `The model filed ${raw.length} scaling proposal${raw.length === 1 ? '' : 's'} for ${target} and none were usable, so nothing was filed.`,
    );
  }
  return kept;
}

function elementsOf(request: ScalingProposalRequest, waiting: ScalingPlan['decisions']): unknown[] {
  return waiting.map((decision) => {
    const element = findElement(request.tree, decision.elementId);
    if (element === null)
      return {
        elementId: decision.elementId,
        currentKind: decision.kind,
        note: 'the element is no longer in the tree',
      };
    const record = element.snippetId === undefined ? undefined : request.registry[element.snippetId];
    return {
      elementId: decision.elementId,
      name: element.name,
      type: element.type,
      kind: element.kind,
      declaredStrategy: element.anchor?.strategy ?? null,
      currentKind: decision.kind,
      style: element.style ?? {},
      params: element.params,
      snippet: record === undefined ? null : { id: record.id, name: record.name, description: record.description },
    };
  });
}

/** The stylesheet's blocks that name a waiting element: its base rule and any media-query rule. */
function cssAtTarget(request: ScalingProposalRequest, ids: readonly string[]): string {
  const compiled = compile(request.tree, {
    snippets: request.registry,
    theme: { tokens: [...request.tokens] },
    viewportWidthPx: request.targetWidthPx,
  });
  const classes = ids.map((id) => `.${classNameFor(id as ElementId)}`);
  return compiled.css
    .split('\n\n')
    .filter((block) => classes.some((name) => block.includes(name)))
    .join('\n\n');
}

async function libraryPatterns(): Promise<string[]> {
  let hits: LibraryHit[];
  try {
    hits = await searchLibrary(
      'responsive mobile layout hero grid',
      { mobileStates: ['verified', 'assumed'] },
      LIBRARY_PATTERN_LIMIT,
    );
  } catch {
    return [];
  }
  if (!Array.isArray(hits)) return [];
  return hits
    .slice(0, LIBRARY_PATTERN_LIMIT)
    .map((hit) => `${hit.name} (${hit.category}/${hit.subcategory}; mobile: ${hit.mobileState}): ${hit.description}`);
}

export async function proposeScaling(request: ScalingProposalRequest): Promise<ScalingProposalEntry[]> {
  const provider = requireProvider();
  const waiting = request.plan.decisions.filter((decision) => !decision.resolved && decision.target === request.target);
  const ids = waiting.map((decision) => decision.elementId);
  const user = JSON.stringify(
    {
      target: request.target,
      targetWidthPx: request.targetWidthPx,
      breakpointPx: ANCHOR_BREAKPOINT_PX,
      kinds: [...SCALING_KINDS],
      elements: elementsOf(request, waiting),
      compiledCssAtTarget: cssAtTarget(request, ids),
      responsiveLibraryPatterns: await libraryPatterns(),
    },
    null,
    2,
  );
  const result = await provider.complete({
    messages: [
      { role: 'system', content: SCALING_SYSTEM },
      { role: 'user', content: user },
    ],
    tools: [PROPOSE_SCALING_TOOL],
    maxTokens: PROPOSAL_MAX_TOKENS,
    ...(request.projectId === undefined ? {} : { projectId: request.projectId }),
    feature: 'scaling-proposal',
  });
  const call = result.toolCalls.find((each) => each.name === PROPOSE_SCALING_TOOL.name);
  if (call === undefined) throw new Error(NO_TOOL_CALL_SENTENCE);
  return parseProposals(call.arguments, request.target);
}
