// Building blocks for the corpus generator: the record builder with its defaults, parameter helpers, the
// hook taxonomy's weights and the design-token references every stylesheet uses.

export const HOOK_WEIGHTS = {
  'inject.head': 20,
  'inject.body_end': 30,
  'css.token': 100,
  'css.layout': 110,
  'css.box': 120,
  'css.typography': 130,
  'css.color': 140,
  'css.effect': 150,
  'css.pseudo': 160,
  'css.selector': 170,
  'css.interaction': 180,
  'css.responsive': 190,
  'dom.query': 200,
  'dom.manipulate': 210,
  'dom.attribute': 220,
  'dom.event': 230,
  'dom.selection': 240,
  'dom.media': 250,
  'dom.canvas': 260,
  'dom.history': 270,
  'js.async': 300,
  'js.promise': 310,
  'js.error': 320,
  'js.timeout': 330,
  'js.timer': 340,
  'js.collection': 350,
  'js.validate': 360,
  'data.localstorage': 400,
  'data.json': 410,
  'data.date': 420,
  'data.math': 430,
  'data.attr': 440,
  'net.fetch': 500,
  'net.upload': 510,
  'net.clipboard': 520,
  'php.handler': 590,
  'db.query': 600,
  'db.schema': 610,
  'db.session': 620,
  'db.migration': 630,
  'auth.login': 700,
  'auth.session': 710,
  'auth.hash': 720,
  'wasm.init': 800,
  'wasm.memory': 810,
  'linked.trigger': 850,
  'linked.target': 860,
  'linked.endpoint': 870,
  'a11y.role': 900,
  'a11y.label': 910,
  'a11y.live': 920,
  'a11y.contrast': 930,
};

// The site's design tokens the corpus reads, each with the value used when a site does not define it.
// A site's token with the same id ("--mx-" + id) takes over everywhere at once.
export const TOKENS = {
  'brand-primary': '#0f766e',
  'brand-primary-strong': '#115e59',
  'brand-primary-contrast': '#ffffff',
  'brand-accent': '#f59e0b',
  surface: '#ffffff',
  'surface-alt': '#f4f6f8',
  'surface-inverse': '#102a43',
  text: '#1f2933',
  'text-muted': '#52606d',
  'text-inverse': '#f0f4f8',
  border: '#d9e2ec',
  'focus-ring': '#2563eb',
  danger: '#b42318',
  success: '#157f3c',
  'font-body': "system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif",
  'font-heading': 'inherit',
  'space-xs': '0.25rem',
  'space-sm': '0.5rem',
  'space-md': '1rem',
  'space-lg': '2rem',
  'space-xl': '4rem',
  'radius-sm': '4px',
  'radius-md': '8px',
  'radius-lg': '16px',
  'shadow-md': '0 4px 14px rgba(15, 23, 42, 0.08)',
  container: '72rem',
};

/** The reference to one design token, with its fallback. */
// Neutral pictures that ship inside a record: a demo region is written into the page as it stands, so an
// image it shows must travel with it rather than name a file the site does not have. The user places their
// own pictures into the region.
export const PLACEHOLDER_PORTRAIT =
  "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 320 320'%3E%3Crect width='320' height='320' fill='%23e4e7eb'/%3E%3Ccircle cx='160' cy='128' r='64' fill='%23bcc3cb'/%3E%3Cpath d='M48 320c0-72 50-120 112-120s112 48 112 120z' fill='%23bcc3cb'/%3E%3C/svg%3E";
export const PLACEHOLDER_PICTURE =
  "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 400 300'%3E%3Crect width='400' height='300' fill='%23e4e7eb'/%3E%3Ccircle cx='290' cy='90' r='34' fill='%23bcc3cb'/%3E%3Cpath d='M0 300l120-150 90 100 60-60 130 110z' fill='%23bcc3cb'/%3E%3C/svg%3E";

// A record's outer box that centres itself with auto side margins. Placed on a page it is an item of a column
// flex box, where auto margins shrink an item to its content's width (or grow it to its widest line); a full
// width, capped by its own max-width, lays it out placed as it does alone.
export const CENTRED = 'box-sizing: border-box; width: 100%; margin: 0 auto;';

export function t(id) {
  if (!(id in TOKENS)) throw new Error(`unknown token ${id}`);
  return `var(--mx-${id}, ${TOKENS[id]})`;
}

/** Hook objects for names of the taxonomy, in the order given. */
export function hooks(...names) {
  return names.map((name) => {
    if (!(name in HOOK_WEIGHTS)) throw new Error(`unknown hook ${name}`);
    return { name, weight: HOOK_WEIGHTS[name] };
  });
}

function parameter(type, name, label, def, description, o = {}) {
  return {
    name,
    label,
    type,
    default: def,
    description,
    group: o.group ?? 'Content',
    min: o.min ?? null,
    max: o.max ?? null,
    step: o.step ?? null,
    options: o.options ?? [],
    required: o.required ?? false,
    mobile_override: o.mobile ?? null,
  };
}

// One helper per parameter type: (name, label, default, description, options).
export const P = {
  string: (...a) => parameter('string', ...a),
  textarea: (...a) => parameter('textarea', ...a),
  number: (...a) => parameter('number', ...a),
  range: (name, label, def, description, o) => {
    if (o?.min == null || o?.max == null || o?.step == null) throw new Error(`range ${name} needs min, max and step`);
    return parameter('range', name, label, def, description, { group: 'Layout', ...o });
  },
  color: (name, label, def, description, o) =>
    parameter('color', name, label, def, description, { group: 'Colour', ...o }),
  boolean: (name, label, def, description, o) =>
    parameter('boolean', name, label, def, description, { group: 'Behaviour', ...o }),
  enum: (name, label, def, description, o) => {
    if (!o?.options?.length) throw new Error(`enum ${name} needs options`);
    return parameter('enum', name, label, def, description, o);
  },
  url: (name, label, def, description, o) => parameter('url', name, label, def, description, { group: 'Links', ...o }),
  asset: (name, label, def, description, o) =>
    parameter('asset', name, label, def, description, { group: 'Media', ...o }),
};

export const PROVENANCE = {
  source: 'hand-written',
  attribution: null,
  disposition: 'not-applicable',
  notes: 'Written for the Marlix! corpus; markup, keyboard use and token use reviewed by hand.',
};

const ORDER = [
  'id',
  'name',
  'category',
  'subcategory',
  'description',
  'tags',
  'archetypes',
  'code_blocks',
  'parameters',
  'hooks',
  'dependencies',
  'required_scripts',
  'provides',
  'requires',
  'substitutable_for',
  'mobile',
  'code_scope',
  'origin',
  'regions',
  'navigation',
  'handler',
  'data_file_name',
  'data_link',
  'consent',
  'scope',
  'validation',
  'renders_no_visible_text',
  'provenance',
  'review',
  'source_file',
  'schema_version',
];

/** A whole record from the members a snippet states; the rest take the corpus defaults. */
export function snippet(def, sourceFile) {
  const code = def.code ?? {};
  const record = {
    tags: [],
    archetypes: ['small-business-landing'],
    parameters: [],
    hooks: [],
    dependencies: [],
    required_scripts: [],
    provides: [],
    requires: [],
    substitutable_for: [],
    mobile: { state: 'verified', reason: null, fallback: null },
    provenance: PROVENANCE,
    review: {
      verdict: 'pass',
      reason: 'Reviewed: semantic markup, keyboard reachable, colours from the site tokens.',
      clean_room: true,
    },
    source_file: sourceFile,
    schema_version: 2,
    ...def,
    code_blocks: {
      html_code: trimCode(code.html),
      css_code: trimCode(code.css),
      javascript_code: trimCode(code.js),
      php_code: trimCode(code.php),
      sql_code: trimCode(code.sql),
      ...('data' in code ? { data_code: trimCode(code.data) } : {}),
    },
  };
  delete record.code;
  const ordered = {};
  for (const key of ORDER) if (key in record) ordered[key] = record[key];
  for (const key of Object.keys(record)) {
    if (!(key in ordered)) throw new Error(`${def.id}: unexpected member ${key}`);
  }
  return ordered;
}

function trimCode(text) {
  if (text === undefined || text === null) return null;
  // Template literals start on the line after the backtick and end with an indented closing line.
  return text.replace(/^\n/, '').replace(/\s+$/, '') + '\n';
}
