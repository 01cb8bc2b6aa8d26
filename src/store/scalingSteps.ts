// A scaling record written in the same undo step as the element's strategy: undoing the step puts the record
// back as it was before, redoing it puts it back as it was after. Only that one record moves, found again by
// its element and target, so records the plan gained or lost since (a later sync) are left as they are; a
// record a sync has since dropped has nothing to move.

import { copyRecord, ownValue, setOwn } from '../ir/own';
import { decisionKeyFor } from '../ir/scaling';
import type { Direction } from '../ir/treeChange';
import type { ScalingPlan, Site } from '../ir/types';
import { sealed, type StoreDraft } from './context';
import type { ScalingStep } from './types';

/** The site's plans with the step's record moved in `direction`; the very same object when nothing moves. */
export function plansAcross(site: Site, step: ScalingStep, direction: Direction): Site['scalingPlans'] {
  const plans = site.scalingPlans;
  const plan: ScalingPlan | undefined = plans === undefined ? undefined : ownValue(plans, step.page);
  if (plans === undefined || plan === undefined) return plans;
  const wanted = direction === 'undo' ? step.before : step.after;
  const key = decisionKeyFor(wanted.elementId, wanted.target);
  const index = plan.decisions.findIndex((each) => decisionKeyFor(each.elementId, each.target) === key);
  if (index < 0 || plan.decisions[index] === wanted) return plans;
  const decisions = plan.decisions.slice();
  decisions[index] = wanted;
  const next = copyRecord(plans);
  setOwn(next, step.page, { ...plan, decisions });
  return sealed(next);
}

/** Moves each step's record in order, writing the site's plans into the draft once. */
export function moveScalingSteps(
  draft: StoreDraft,
  site: Site,
  steps: readonly ScalingStep[],
  direction: Direction,
): void {
  let plans = site.scalingPlans;
  for (const step of steps) plans = plansAcross({ ...site, scalingPlans: plans }, step, direction);
  if (plans !== site.scalingPlans) draft.site.scalingPlans = plans;
}
