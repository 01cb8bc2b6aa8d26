import { P, hooks, t, CENTRED } from '../lib.mjs';

export default [
  {
    id: 'cookie-consent-banner',
    name: 'Cookie consent banner',
    category: 'Privacy',
    subcategory: 'Consent',
    description:
      'Asks visitors which optional cookies and scripts they allow, remembers the answer, and runs only what they agreed to.',
    tags: ['cookies', 'consent', 'gdpr', 'privacy', 'banner', 'cookie settings'],
    archetypes: ['small-business-landing', 'portfolio', 'personal-site', 'blog'],
    consent: { category: 'necessary', requiresReload: false },
    parameters: [
      P.textarea(
        'message',
        'Message',
        'We use a few optional cookies to count visits and show maps and videos. You choose which ones.',
        'The sentence in the banner.',
        { required: true },
      ),
      P.url('privacy_url', 'Privacy page', 'privacy.html', 'The page that explains what each category does.'),
      P.string('accept_label', 'Accept button', 'Accept all', 'The text of the accept-all button.'),
      P.string(
        'reject_label',
        'Reject button',
        'Only necessary',
        'The text of the button that refuses everything optional.',
      ),
      P.string('choose_label', 'Choose button', 'Let me choose', 'The text of the button that opens the choices.'),
      P.enum('position', 'Position', 'bottom', 'Where the banner sits.', {
        options: ['bottom', 'top'],
        group: 'Layout',
      }),
    ],
    hooks: hooks(
      'inject.body_end',
      'css.layout',
      'css.selector',
      'dom.query',
      'dom.event',
      'dom.attribute',
      'data.localstorage',
      'data.json',
      'js.collection',
      'js.error',
      'a11y.role',
      'a11y.label',
    ),
    code: {
      html: `
<section class="sn-consent sn-consent--{{position}}" role="region" aria-label="Cookie choices" hidden>
  <p class="sn-consent__message">{{message}} <a href="{{privacy_url}}">Read more</a></p>
  <form class="sn-consent__choices" hidden>
    <fieldset>
      <legend>Optional cookies and scripts</legend>
      <label><input type="checkbox" name="analytics"> Visit counting</label>
      <label><input type="checkbox" name="functional"> Maps and other helpful extras</label>
      <label><input type="checkbox" name="preferences"> Remembering your choices, such as dark mode</label>
      <label><input type="checkbox" name="marketing"> Videos and content from other sites</label>
    </fieldset>
    <button type="submit" class="sn-consent__save">Save my choices</button>
  </form>
  <div class="sn-consent__actions">
    <button type="button" data-consent="all">{{accept_label}}</button>
    <button type="button" data-consent="none">{{reject_label}}</button>
    <button type="button" data-consent="choose" aria-expanded="false">{{choose_label}}</button>
  </div>
</section>
`,
      css: `
.sn-consent { position: fixed; left: ${t('space-md')}; right: ${t('space-md')}; z-index: 60; max-width: 44rem; margin: 0 auto; padding: ${t('space-md')} ${t('space-lg')}; border-radius: ${t('radius-lg')}; background: ${t('surface')}; color: ${t('text')}; border: 1px solid ${t('border')}; box-shadow: 0 10px 30px rgba(15, 23, 42, 0.18); font-family: ${t('font-body')}; }
.sn-consent[hidden] { display: none; }
.sn-consent--bottom { bottom: ${t('space-md')}; }
.sn-consent--top { top: ${t('space-md')}; }
.sn-consent__message { margin: 0 0 ${t('space-md')}; line-height: 1.5; }
.sn-consent a { color: ${t('brand-primary')}; }
.sn-consent fieldset { border: 0; margin: 0 0 ${t('space-md')}; padding: 0; display: grid; gap: ${t('space-xs')}; }
.sn-consent legend { font-weight: 700; margin-bottom: ${t('space-xs')}; }
.sn-consent__actions { display: flex; flex-wrap: wrap; gap: ${t('space-sm')}; }
.sn-consent button { padding: ${t('space-sm')} ${t('space-md')}; border-radius: ${t('radius-md')}; border: 1px solid ${t('brand-primary')}; background: ${t('surface')}; color: ${t('brand-primary')}; font: inherit; font-weight: 600; cursor: pointer; }
.sn-consent button[data-consent="all"], .sn-consent__save { background: ${t('brand-primary')}; color: ${t('brand-primary-contrast')}; }
.sn-consent :focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
`,
      js: `
(function () {
  // The consent runtime: reads the visitor's recorded decision and runs every registered script whose
  // category they allowed. Registrations are written before this block, one per gated snippet.
  const KEY = 'sn-consent';
  const OPTIONAL = ['analytics', 'marketing', 'preferences', 'functional'];
  const state = (window.__mxConsent = window.__mxConsent || { registry: [] });
  const ran = new Set();

  const readDecision = () => {
    try {
      const stored = JSON.parse(window.localStorage.getItem(KEY) || 'null');
      return stored && stored.version === 1 && typeof stored.allowed === 'object' ? stored : null;
    } catch (error) {
      return null;
    }
  };
  const allows = (decision, category) => category === 'necessary' || (decision !== null && decision.allowed[category] === true);
  const runAllowed = (decision) => {
    state.registry.forEach((entry, index) => {
      if (ran.has(index) || !allows(decision, entry.category)) return;
      ran.add(index);
      try {
        entry.run();
      } catch (error) {
        // One broken script must not stop the others.
      }
    });
  };

  const banner = document.querySelector('.sn-consent');
  const record = (allowed) => {
    const before = readDecision();
    const decision = { version: 1, allowed, decidedAt: new Date().toISOString() };
    try {
      window.localStorage.setItem(KEY, JSON.stringify(decision));
    } catch (error) {
      // Without storage the choice holds for this page only.
    }
    if (banner) banner.hidden = true;
    const newlyAllowed = state.registry.filter((entry, index) => !ran.has(index) && allows(decision, entry.category) && !allows(before, entry.category));
    // A script that must start with the page asks for a reload; the rest start now.
    if (newlyAllowed.some((entry) => entry.requiresReload)) window.location.reload();
    else runAllowed(decision);
  };

  const decision = readDecision();
  runAllowed(decision);
  state.open = () => {
    if (!banner) return;
    const current = readDecision();
    for (const name of OPTIONAL) {
      const box = banner.querySelector('input[name="' + name + '"]');
      if (box) box.checked = allows(current, name);
    }
    banner.hidden = false;
    banner.querySelector('button').focus();
  };
  if (!banner) return;
  if (decision === null) banner.hidden = false;

  const choices = banner.querySelector('.sn-consent__choices');
  const all = (value) => Object.fromEntries(OPTIONAL.map((name) => [name, value]));
  banner.querySelector('[data-consent="all"]').addEventListener('click', () => record(all(true)));
  banner.querySelector('[data-consent="none"]').addEventListener('click', () => record(all(false)));
  const chooser = banner.querySelector('[data-consent="choose"]');
  chooser.addEventListener('click', () => {
    choices.hidden = !choices.hidden;
    chooser.setAttribute('aria-expanded', choices.hidden ? 'false' : 'true');
    if (!choices.hidden) choices.querySelector('input').focus();
  });
  choices.addEventListener('submit', (event) => {
    event.preventDefault();
    record(Object.fromEntries(OPTIONAL.map((name) => [name, choices.elements.namedItem(name).checked])));
  });
  // Any element marked data-open-consent (a footer link, a blocked video) reopens the choices.
  document.addEventListener('click', (event) => {
    const opener = event.target instanceof Element ? event.target.closest('[data-open-consent]') : null;
    if (!opener) return;
    event.preventDefault();
    state.open();
  });
})();
`,
    },
  },
  {
    id: 'visit-counter-beacon',
    name: 'Privacy-friendly visit counter',
    category: 'Privacy',
    subcategory: 'Analytics',
    description:
      'Sends one anonymous page-view ping (page address and referring site, no cookies) to a self-hosted analytics endpoint, only after consent.',
    tags: ['analytics', 'statistics', 'page views', 'privacy', 'beacon'],
    archetypes: ['small-business-landing', 'blog', 'personal-site', 'portfolio'],
    consent: { category: 'analytics', requiresReload: true },
    requires: ['cookie-consent-banner'],
    parameters: [
      P.url('endpoint', 'Endpoint address', '/stats/pageview', 'Where the ping is sent: your own analytics service.', {
        required: true,
      }),
      P.boolean(
        'respect_dnt',
        'Respect "do not track"',
        true,
        'Send nothing when the browser asks sites not to track.',
      ),
    ],
    hooks: hooks('net.fetch', 'data.json', 'js.error'),
    renders_no_visible_text: true,
    code: {
      js: `
(function () {
  const honourDnt = {{respect_dnt}};
  if (honourDnt && (navigator.doNotTrack === '1' || window.doNotTrack === '1')) return;
  let referrer = '';
  try {
    referrer = document.referrer ? new URL(document.referrer).hostname : '';
  } catch (error) {
    referrer = '';
  }
  const body = JSON.stringify({ path: window.location.pathname, referrer, width: window.innerWidth });
  const blob = new Blob([body], { type: 'application/json' });
  if (!(navigator.sendBeacon && navigator.sendBeacon('{{endpoint}}', blob))) {
    fetch('{{endpoint}}', { method: 'POST', body, headers: { 'Content-Type': 'application/json' }, keepalive: true }).catch(() => {});
  }
})();
`,
    },
  },
  {
    id: 'video-embed-consent',
    name: 'Video embed that waits for consent',
    category: 'Media',
    subcategory: 'Video',
    description:
      'A YouTube video that loads from the privacy-enhanced domain only after the visitor allows outside content; until then a link and a settings button stand in.',
    tags: ['video', 'youtube', 'embed', 'consent', 'privacy'],
    archetypes: ['small-business-landing', 'portfolio', 'blog'],
    consent: { category: 'marketing', requiresReload: false },
    requires: ['cookie-consent-banner'],
    parameters: [
      P.string('video_id', 'Video id', 'aqz-KE-bpKQ', 'The part of the YouTube address after "v=".', {
        required: true,
      }),
      P.string(
        'title',
        'Video title',
        'A tour of the workshop',
        'Describes the video for screen readers and the stand-in.',
      ),
      P.enum('ratio', 'Shape', '16 / 9', "The video's proportions.", {
        options: ['16 / 9', '4 / 3', '1 / 1'],
        group: 'Layout',
      }),
    ],
    hooks: hooks('css.box', 'dom.query', 'dom.manipulate', 'dom.media', 'a11y.label'),
    code: {
      html: `
<figure class="sn-video" data-video="{{video_id}}" data-title="{{title}}">
  <div class="sn-video__frame">
    <div class="sn-video__standin">
      <p>This video is hosted by YouTube. Playing it here shares data with YouTube.</p>
      <p><a href="https://www.youtube.com/watch?v={{video_id}}" rel="noopener">Watch &ldquo;{{title}}&rdquo; on YouTube</a></p>
      <button type="button" data-open-consent>Allow videos on this site</button>
    </div>
  </div>
  <figcaption>{{title}}</figcaption>
</figure>
`,
      css: `
.sn-video { max-width: 56rem; ${CENTRED} padding: ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-video__frame { aspect-ratio: {{ratio}}; border-radius: ${t('radius-md')}; overflow: hidden; background: ${t('surface-inverse')}; }
.sn-video__frame iframe { width: 100%; height: 100%; border: 0; }
.sn-video__standin { display: grid; place-content: center; gap: ${t('space-sm')}; height: 100%; padding: ${t('space-lg')}; text-align: center; color: ${t('text-inverse')}; }
.sn-video__standin p { margin: 0; }
.sn-video__standin a { color: ${t('text-inverse')}; font-weight: 700; }
.sn-video__standin button { justify-self: center; padding: ${t('space-sm')} ${t('space-md')}; border: 0; border-radius: ${t('radius-md')}; background: ${t('surface')}; color: ${t('text')}; font: inherit; cursor: pointer; }
.sn-video :focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
.sn-video figcaption { margin-top: ${t('space-xs')}; color: ${t('text-muted')}; font-size: 0.9rem; }
`,
      js: `
(function () {
  // Runs only once the visitor allowed outside content: swaps each stand-in for the player.
  for (const figure of document.querySelectorAll('.sn-video[data-video]')) {
    const id = figure.getAttribute('data-video');
    if (!/^[A-Za-z0-9_-]{6,20}$/.test(id)) continue;
    const frame = document.createElement('iframe');
    frame.src = 'https://www.youtube-nocookie.com/embed/' + id;
    frame.title = figure.getAttribute('data-title');
    frame.loading = 'lazy';
    frame.allow = 'accelerometer; encrypted-media; gyroscope; picture-in-picture; fullscreen';
    frame.referrerPolicy = 'strict-origin-when-cross-origin';
    figure.querySelector('.sn-video__frame').replaceChildren(frame);
  }
})();
`,
    },
  },
  {
    id: 'map-embed-consent',
    name: 'Map that waits for consent',
    category: 'Business info',
    subcategory: 'Maps',
    description:
      'An OpenStreetMap map of your location, loaded only after the visitor allows helpful extras, with a plain link beforehand.',
    tags: ['map', 'location', 'directions', 'openstreetmap', 'find us'],
    archetypes: ['small-business-landing'],
    consent: { category: 'functional', requiresReload: false },
    requires: ['cookie-consent-banner'],
    parameters: [
      P.number('latitude', 'Latitude', 53.9921, "The map centre's latitude.", {
        group: 'Location',
        min: -90,
        max: 90,
        step: 0.0001,
        required: true,
      }),
      P.number('longitude', 'Longitude', -1.5418, "The map centre's longitude.", {
        group: 'Location',
        min: -180,
        max: 180,
        step: 0.0001,
        required: true,
      }),
      P.range('zoom', 'Zoom', 16, 'How close the map starts.', { min: 10, max: 19, step: 1 }),
      P.string('place', 'Place name', 'Mill Street Bakery', 'Names the map for screen readers and the link.'),
    ],
    hooks: hooks('css.box', 'dom.manipulate', 'data.math', 'a11y.label'),
    code: {
      html: `
<figure class="sn-map" data-lat="{{latitude}}" data-lon="{{longitude}}" data-zoom="{{zoom}}" data-place="{{place}}">
  <div class="sn-map__frame">
    <p>The map comes from OpenStreetMap and loads once you allow helpful extras.</p>
    <p><a href="https://www.openstreetmap.org/?mlat={{latitude}}&amp;mlon={{longitude}}#map={{zoom}}/{{latitude}}/{{longitude}}" rel="noopener">Open {{place}} on OpenStreetMap</a></p>
    <button type="button" data-open-consent>Cookie settings</button>
  </div>
</figure>
`,
      css: `
.sn-map { max-width: ${t('container')}; ${CENTRED} padding: ${t('space-md')}; font-family: ${t('font-body')}; }
.sn-map__frame { display: grid; place-content: center; gap: ${t('space-sm')}; min-height: 20rem; border-radius: ${t('radius-md')}; overflow: hidden; background: ${t('surface-alt')}; text-align: center; color: ${t('text')}; }
.sn-map__frame p { margin: 0; }
.sn-map__frame iframe { width: 100%; height: 24rem; border: 0; }
.sn-map__frame button { justify-self: center; padding: ${t('space-sm')} ${t('space-md')}; border: 1px solid ${t('border')}; border-radius: ${t('radius-md')}; background: ${t('surface')}; font: inherit; cursor: pointer; }
.sn-map a { color: ${t('brand-primary')}; }
`,
      js: `
(function () {
  for (const figure of document.querySelectorAll('.sn-map[data-lat]')) {
    const lat = Number(figure.getAttribute('data-lat'));
    const lon = Number(figure.getAttribute('data-lon'));
    const zoom = Number(figure.getAttribute('data-zoom')) || 16;
    if (!Number.isFinite(lat) || !Number.isFinite(lon)) continue;
    // The embed takes a bounding box; its size follows the zoom level.
    const span = 360 / Math.pow(2, zoom);
    const box = [lon - span, lat - span / 2, lon + span, lat + span / 2].map((n) => n.toFixed(5)).join(',');
    const frame = document.createElement('iframe');
    frame.src = 'https://www.openstreetmap.org/export/embed.html?bbox=' + encodeURIComponent(box) + '&layer=mapnik&marker=' + lat + ',' + lon;
    frame.title = 'Map of ' + figure.getAttribute('data-place');
    frame.loading = 'lazy';
    figure.querySelector('.sn-map__frame').replaceChildren(frame);
  }
})();
`,
    },
  },
  {
    id: 'theme-toggle',
    name: 'Light and dark theme switch',
    category: 'Navigation',
    subcategory: 'Utilities',
    description:
      'A switch that moves the site between its light and dark themes and remembers the choice when preferences are allowed.',
    tags: ['dark mode', 'theme', 'toggle', 'light mode', 'preferences'],
    archetypes: ['personal-site', 'blog', 'portfolio'],
    consent: { category: 'preferences', requiresReload: false },
    requires: ['cookie-consent-banner'],
    parameters: [
      P.string('light_id', 'Light theme id', 'light', "The id of the site's light theme.", {
        group: 'Themes',
        required: true,
      }),
      P.string('dark_id', 'Dark theme id', 'dark', "The id of the site's dark theme.", {
        group: 'Themes',
        required: true,
      }),
      P.string('label', 'Switch label', 'Dark mode', 'The visible label beside the switch.'),
    ],
    hooks: hooks('css.token', 'css.interaction', 'dom.attribute', 'dom.event', 'data.localstorage', 'a11y.role'),
    code: {
      html: `
<button type="button" class="sn-theme-toggle" role="switch" aria-checked="false" data-light="{{light_id}}" data-dark="{{dark_id}}">
  <span class="sn-theme-toggle__track" aria-hidden="true"><span></span></span>
  <span>{{label}}</span>
</button>
`,
      css: `
.sn-theme-toggle { align-self: flex-start; display: inline-flex; align-items: center; gap: ${t('space-sm')}; padding: ${t('space-xs')}; border: 0; background: none; color: ${t('text')}; font: inherit; font-family: ${t('font-body')}; cursor: pointer; }
.sn-theme-toggle__track { position: relative; width: 2.5rem; height: 1.4rem; border-radius: 999px; background: ${t('border')}; }
.sn-theme-toggle__track span { position: absolute; top: 0.2rem; left: 0.2rem; width: 1rem; height: 1rem; border-radius: 50%; background: ${t('surface')}; transition: transform 150ms; }
.sn-theme-toggle[aria-checked="true"] .sn-theme-toggle__track { background: ${t('brand-primary')}; }
.sn-theme-toggle[aria-checked="true"] .sn-theme-toggle__track span { transform: translateX(1.1rem); }
.sn-theme-toggle:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; border-radius: ${t('radius-sm')}; }
@media (prefers-reduced-motion: reduce) { .sn-theme-toggle__track span { transition: none; } }
`,
      js: `
(function () {
  // Same key the site's theme boot script reads before first paint.
  const KEY = 'marlixx:theme';
  const root = document.documentElement;
  for (const toggle of document.querySelectorAll('.sn-theme-toggle')) {
    const light = toggle.getAttribute('data-light');
    const dark = toggle.getAttribute('data-dark');
    const sync = () => toggle.setAttribute('aria-checked', root.getAttribute('data-theme') === dark ? 'true' : 'false');
    sync();
    toggle.addEventListener('click', () => {
      const next = root.getAttribute('data-theme') === dark ? light : dark;
      root.setAttribute('data-theme', next);
      try {
        window.localStorage.setItem(KEY, next);
      } catch (error) {
        // The choice still applies to this page.
      }
      document.querySelectorAll('.sn-theme-toggle').forEach((other) => other.setAttribute('aria-checked', next === dark ? 'true' : 'false'));
    });
  }
})();
`,
    },
  },
  {
    id: 'exit-intent-popup',
    name: 'Exit-intent newsletter pop-up',
    category: 'Overlays',
    subcategory: 'Dialogs',
    description: "Opens a newsletter offer when the pointer heads for the browser's tabs, once per visitor.",
    tags: ['popup', 'exit intent', 'newsletter', 'overlay', 'lead capture'],
    archetypes: ['small-business-landing', 'blog'],
    parameters: [
      P.string('title', 'Title', 'Before you go', "The pop-up's heading."),
      P.textarea(
        'offer',
        'Offer',
        'Join the newsletter and get 10% off your first order.',
        'The sentence in the pop-up.',
      ),
      P.url('signup_url', 'Sign-up page', 'newsletter.html', 'Where the button leads.'),
    ],
    hooks: hooks('css.layout', 'dom.event', 'data.localstorage', 'a11y.role'),
    mobile: {
      state: 'fixed',
      reason: 'Exit intent is read from the mouse leaving the window, which phones and tablets never report.',
      fallback: 'On touch screens nothing opens; the offer is only reachable where the page links to the sign-up page.',
    },
    review: {
      verdict: 'quarantine',
      reason:
        'Interrupts visitors as they leave; pop-ups that cover content hurt search ranking and annoy keyboard and screen-reader users. Place only on purpose.',
      clean_room: true,
    },
    renders_no_visible_text: true,
    code: {
      html: `
<dialog class="sn-exit" aria-labelledby="{{id}}-title">
  <h2 id="{{id}}-title">{{title}}</h2>
  <p>{{offer}}</p>
  <p><a class="sn-exit__cta" href="{{signup_url}}">Join the newsletter</a></p>
  <form method="dialog"><button>No, thanks</button></form>
</dialog>
`,
      css: `
.sn-exit { width: min(26rem, 90vw); padding: ${t('space-lg')}; border: 0; border-radius: ${t('radius-lg')}; font-family: ${t('font-body')}; color: ${t('text')}; text-align: center; }
.sn-exit::backdrop { background: rgba(15, 23, 42, 0.5); }
.sn-exit__cta { display: inline-block; padding: ${t('space-sm')} ${t('space-lg')}; border-radius: ${t('radius-md')}; background: ${t('brand-primary')}; color: ${t('brand-primary-contrast')}; text-decoration: none; font-weight: 700; }
.sn-exit button { border: 0; background: none; color: ${t('text-muted')}; text-decoration: underline; font: inherit; cursor: pointer; }
`,
      js: `
(function () {
  const dialog = document.querySelector('dialog.sn-exit');
  if (!dialog || typeof dialog.showModal !== 'function') return;
  const KEY = 'sn-exit-shown';
  try {
    if (window.localStorage.getItem(KEY) === '1') return;
  } catch (error) {
    return;
  }
  const onLeave = (event) => {
    if (event.clientY > 0 || event.relatedTarget !== null) return;
    document.removeEventListener('mouseout', onLeave);
    try {
      window.localStorage.setItem(KEY, '1');
    } catch (error) {
      // Shown once for this page at least.
    }
    dialog.showModal();
  };
  document.addEventListener('mouseout', onLeave);
})();
`,
    },
  },
];
