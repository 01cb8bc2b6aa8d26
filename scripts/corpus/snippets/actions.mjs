import { P, hooks, t } from '../lib.mjs';

// Linked actions run inside the listener the page compiler writes for a binding, where `trigger`, `target`
// (the first target element or null), `event` and, after an endpoint, `response` are in scope.
const action = (def) => ({
  category: 'Actions',
  archetypes: ['small-business-landing', 'portfolio', 'personal-site', 'blog'],
  code_scope: 'fragment',
  mobile: { state: 'assumed', reason: null, fallback: null },
  ...def,
});

export default [
  action({
    id: 'action-button',
    name: 'Action button',
    subcategory: 'Triggers',
    description:
      'A plain button that starts a linked action: draw an arrow from it to what it should show, hide, copy or send.',
    tags: ['button', 'trigger', 'linked action', 'click'],
    provides: ['linked.trigger'],
    code_scope: 'unit',
    mobile: { state: 'verified', reason: null, fallback: null },
    parameters: [
      P.string('label', 'Button text', 'Show opening hours', 'What the button says.', { required: true }),
      P.enum('variant', 'Style', 'primary', 'How prominent the button looks.', {
        options: ['primary', 'secondary', 'link'],
        group: 'Layout',
      }),
    ],
    hooks: hooks('css.box', 'css.interaction', 'css.selector', 'linked.trigger'),
    code: {
      html: `
<button type="button" class="sn-action-button sn-action-button--{{variant}}">{{label}}</button>
`,
      css: `
.sn-action-button { align-self: flex-start; padding: 0.65rem 1.3rem; border-radius: ${t('radius-md')}; border: 2px solid ${t('brand-primary')}; font: inherit; font-family: ${t('font-body')}; font-weight: 600; cursor: pointer; }
.sn-action-button--primary { background: ${t('brand-primary')}; color: ${t('brand-primary-contrast')}; }
.sn-action-button--secondary { background: transparent; color: ${t('brand-primary')}; }
.sn-action-button--link { border-color: transparent; background: none; color: ${t('brand-primary')}; text-decoration: underline; padding-inline: 0; }
.sn-action-button:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
`,
    },
  }),
  action({
    id: 'action-show-element',
    name: 'Show an element',
    subcategory: 'Visibility',
    description:
      'Reveals the target element, for example hidden details after a button click, and can move keyboard focus to it.',
    tags: ['show', 'reveal', 'unhide', 'linked action', 'button'],
    provides: ['linked.target'],
    requires: ['linked.trigger'],
    parameters: [
      P.boolean(
        'move_focus',
        'Move focus to it',
        true,
        'Send keyboard focus to the revealed element so screen readers announce it.',
      ),
    ],
    hooks: hooks('dom.attribute', 'linked.target', 'a11y.label'),
    code: {
      js: `
if (target) {
  target.hidden = false;
  target.style.removeProperty('display');
  if ({{move_focus}}) {
    if (!target.hasAttribute('tabindex')) target.setAttribute('tabindex', '-1');
    target.focus();
  }
}
`,
    },
  }),
  action({
    id: 'action-toggle-visibility',
    name: 'Show or hide an element',
    subcategory: 'Visibility',
    description:
      "Each click shows the target if hidden and hides it if shown, keeping the button's expanded state in step.",
    tags: ['toggle', 'show hide', 'disclosure', 'linked action', 'text'],
    provides: ['linked.target'],
    requires: ['linked.trigger'],
    parameters: [],
    hooks: hooks('dom.attribute', 'linked.target', 'a11y.role'),
    code: {
      js: `
if (target) {
  const show = target.hidden;
  target.hidden = !show;
  trigger.setAttribute('aria-expanded', show ? 'true' : 'false');
  if (target.id) trigger.setAttribute('aria-controls', target.id);
}
`,
    },
  }),
  action({
    id: 'action-toggle-class',
    name: 'Toggle a class',
    subcategory: 'Styling',
    description:
      'Adds a class to the target on one click and removes it on the next, to switch a style such as "highlighted".',
    tags: ['class', 'toggle', 'style', 'linked action'],
    provides: ['linked.target'],
    requires: ['linked.trigger'],
    parameters: [
      P.string('class_name', 'Class name', 'is-highlighted', 'The class to add and remove.', {
        group: 'Behaviour',
        required: true,
      }),
    ],
    hooks: hooks('dom.attribute', 'css.selector', 'linked.target'),
    code: {
      js: `
if (target) {
  const on = target.classList.toggle('{{class_name}}');
  trigger.setAttribute('aria-pressed', on ? 'true' : 'false');
}
`,
    },
  }),
  action({
    id: 'action-scroll-to',
    name: 'Scroll to an element',
    subcategory: 'Navigation',
    description:
      'Scrolls the page to the target element and puts keyboard focus there, smoothly unless the visitor prefers less motion.',
    tags: ['scroll', 'jump', 'anchor', 'linked action', 'button'],
    provides: ['linked.target'],
    requires: ['linked.trigger'],
    parameters: [
      P.enum('behaviour', 'Movement', 'smooth', 'How the page moves.', {
        options: ['smooth', 'auto'],
        group: 'Behaviour',
      }),
    ],
    hooks: hooks('dom.event', 'dom.history', 'linked.target'),
    code: {
      js: `
if (target) {
  event.preventDefault();
  const reduce = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  target.scrollIntoView({ behavior: reduce ? 'auto' : '{{behaviour}}', block: 'start' });
  if (!target.hasAttribute('tabindex')) target.setAttribute('tabindex', '-1');
  target.focus({ preventScroll: true });
  if (target.id) history.replaceState(null, '', '#' + target.id);
}
`,
    },
  }),
  action({
    id: 'action-copy-text',
    name: 'Copy text to the clipboard',
    subcategory: 'Clipboard',
    description:
      "Copies the target's text, such as a discount code or an address, and confirms on the button for a moment.",
    tags: ['copy', 'clipboard', 'discount code', 'linked action', 'button'],
    provides: ['linked.target'],
    requires: ['linked.trigger'],
    parameters: [
      P.string('copied_label', 'Confirmation', 'Copied!', 'What the button says briefly after copying.'),
      P.number('confirm_ms', 'Confirmation time (ms)', 2000, 'How long the confirmation shows.', {
        group: 'Behaviour',
        min: 500,
        max: 10000,
        step: 500,
      }),
    ],
    hooks: hooks('net.clipboard', 'js.promise', 'js.timeout', 'linked.target', 'a11y.live'),
    code: {
      js: `
if (target && navigator.clipboard) {
  const original = trigger.textContent;
  navigator.clipboard.writeText(target.textContent.trim()).then(() => {
    trigger.textContent = '{{copied_label}}';
    window.setTimeout(() => { trigger.textContent = original; }, {{confirm_ms}});
  }).catch(() => {
    trigger.textContent = original;
  });
}
`,
    },
  }),
  action({
    id: 'action-show-response',
    name: "Show the server's answer",
    subcategory: 'Server',
    description:
      "After a request to an endpoint, writes the answer's message into the target and marks it as success or failure.",
    tags: ['response', 'message', 'endpoint', 'linked action', 'form'],
    provides: ['linked.target'],
    requires: ['linked.endpoint'],
    parameters: [
      P.string(
        'fallback_message',
        'Message when unreadable',
        'Something went wrong. Please try again.',
        'Shown when the answer cannot be read.',
      ),
    ],
    hooks: hooks('js.promise', 'js.error', 'data.json', 'linked.target', 'a11y.live'),
    code: {
      js: `
response.json()
  .then((answer) => {
    if (!target) return;
    target.setAttribute('role', 'status');
    target.setAttribute('data-state', response.ok && answer && answer.success !== false ? 'ok' : 'error');
    target.textContent = answer && typeof answer.message === 'string' ? answer.message : '{{fallback_message}}';
  })
  .catch(() => {
    if (target) target.textContent = '{{fallback_message}}';
  });
`,
    },
  }),
];
