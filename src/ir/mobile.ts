// The one mobile breakpoint, and the value a snippet parameter takes at mobile widths.

import type { ParameterScalar, ParameterV2 } from '../corpus/snippetRecord';
import { ownValue } from './own';
import type { JsonValue } from './types';

/** A width above 0 and at most this is mobile; scaling decisions exist only for targets strictly below it. */
export const MOBILE_BREAKPOINT_PX = 768;
/** The width at or below which a mobile parameter value applies. */
export const MOBILE_MAX_WIDTH_PX = 768;
/** The width a page is designed at: the first device viewport's. */
export const DESIGN_WIDTH_PX = 1440;

export function isMobileWidth(px: number): boolean {
  return px > 0 && px <= MOBILE_BREAKPOINT_PX;
}

/**
 * The value of a parameter at mobile widths: the element's own mobile value for it, else the parameter's
 * declared mobile override, else null (the desktop value stays).
 */
export function mobileParameterValue(
  parameter: Pick<ParameterV2, 'name' | 'mobile_override'>,
  mobileValues: Readonly<Record<string, JsonValue | undefined>> | undefined,
): JsonValue | ParameterScalar {
  const own = mobileValues === undefined || mobileValues === null ? undefined : ownValue(mobileValues, parameter.name);
  if (own !== undefined && own !== null) return own;
  const declared = parameter.mobile_override;
  if (declared !== undefined && declared !== null) return declared;
  return null;
}
