// The fixed part of every form block: reading a control's value, checking it against the embedded field
// data, and planting the two defence fields the generated runtime checks. The kernel never words a
// refusal; every sentence it answers comes from the data.

const CHECK_LINES: readonly string[] = [
  'function mxFieldEmpty(value) {',
  "  return value === '' || value === null || value === undefined;",
  '}',
  'function mxFieldValue(input, kind) {',
  "  if (kind === 'checkbox') {",
  '    return input !== null && input !== undefined && input.checked === true;',
  '  }',
  "  if (input === null || input === undefined) { return ''; }",
  "  return typeof input.value === 'string' ? input.value : '';",
  '}',
  'function mxCheckField(field, value) {',
  // An unchecked box is the empty value of a checkbox: a required one is refused, as the browser would.
  "  const empty = field.kind === 'checkbox' ? value !== true : mxFieldEmpty(value);",
  '  if (empty) { return field.required ? field.requiredMessage : null; }',
  "  if (field.kind === 'checkbox') { return null; }",
  '  let number = null;',
  "  if (field.kind === 'number') {",
  '    number = parseFloat(value);',
  '    if (Number.isNaN(number)) { return field.numberMessage; }',
  '  }',
  '  if (field.emailMessage !== null && !/^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$/u.test(String(value))) { return field.emailMessage; }',
  '  const text = number === null ? String(value) : String(number);',
  '  for (const rule of field.lengths) {',
  '    const length = text.length;',
  '    if (rule.min !== null && rule.max !== null) {',
  '      if (length < rule.min || length > rule.max) { return rule.message; }',
  '    } else if (rule.min !== null) {',
  '      if (length < rule.min) { return rule.message; }',
  '    } else if (rule.max !== null && length > rule.max) { return rule.message; }',
  '  }',
  '  for (const rule of field.patterns) {',
  '    let pattern = null;',
  "    try { pattern = new RegExp(rule.source, 'u'); } catch (error) { return rule.message; }",
  '    if (!pattern.test(text)) { return rule.message; }',
  '  }',
  '  for (const rule of field.ranges) {',
  '    const amount = number === null ? parseFloat(text) : number;',
  '    if (Number.isNaN(amount)) { return rule.nanMessage; }',
  '    if (rule.min !== null && rule.max !== null) {',
  '      if (amount < rule.min || amount > rule.max) { return rule.message; }',
  '    } else if (rule.min !== null) {',
  '      if (amount < rule.min) { return rule.message; }',
  '    } else if (rule.max !== null && amount > rule.max) { return rule.message; }',
  '  }',
  '  return null;',
  '}',
];

/** What a visitor reads when a form's request could not be sent or its answer could not be read. */
export const REQUEST_FAILED_MESSAGE = 'The request could not be sent.';

export const DEFENCE_LINES: readonly string[] = [
  // The stamp is the server's: it starts empty and is filled from the runtime's answer, never from the
  // visitor's clock. Each stamp is good for one submission, so the answer is a function that fetches the
  // next one, which a binding that sent the form asks for with the form's "mx-stamp-spent" event; until it
  // arrives the stamp is empty, and the runtime refuses a submission without one.
  'function mxPlantDefences(form, names, stampUrl) {',
  "  const honeypot = document.createElement('input');",
  "  honeypot.type = 'text';",
  '  honeypot.name = names[0];',
  "  honeypot.autocomplete = 'off';",
  '  honeypot.tabIndex = -1;',
  "  honeypot.setAttribute('aria-hidden', 'true');",
  "  honeypot.setAttribute('style', 'position:absolute;left:-10000px;top:0;width:1px;height:1px;opacity:0;');",
  "  const stamp = document.createElement('input');",
  "  stamp.type = 'hidden';",
  '  stamp.name = names[1];',
  "  stamp.value = '';",
  "  stamp.defaultValue = '';",
  '  form.insertBefore(stamp, form.firstChild);',
  '  form.insertBefore(honeypot, stamp);',
  '  const renew = function () {',
  "    stamp.value = '';",
  "    stamp.defaultValue = '';",
  '    if (stampUrl === null) { return; }',
  "    fetch(stampUrl, { cache: 'no-store' })",
  '      .then(function (response) { return response.json(); })',
  '      .then(function (answer) {',
  "        if (answer !== null && typeof answer === 'object' && answer.success === true && typeof answer.stamp === 'string') {",
  '          stamp.value = answer.stamp;',
  '          stamp.defaultValue = answer.stamp;',
  '        }',
  '      })',
  '      .catch(function () {});',
  '  };',
  "  form.addEventListener('mx-stamp-spent', renew);",
  '  renew();',
  '  return renew;',
  '}',
];

export const KERNEL_LINES: readonly string[] = [...CHECK_LINES, ...DEFENCE_LINES];
