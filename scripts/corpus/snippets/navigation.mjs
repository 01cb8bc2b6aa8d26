import { P, hooks, t, CENTRED } from '../lib.mjs';

const navLinksDemo = `<ul class="sn-navbar__links">
  <li><a href="#services">Services</a></li>
  <li><a href="#work">Our work</a></li>
  <li><a href="#about">About</a></li>
  <li><a class="sn-navbar__cta" href="#contact">Contact us</a></li>
</ul>`;

export default [
  {
    id: 'navbar-responsive',
    name: 'Responsive navigation bar',
    category: 'Navigation',
    subcategory: 'Top bars',
    description: 'Brand name and links in one bar that folds into a menu button on small screens.',
    tags: ['navbar', 'header', 'menu', 'hamburger', 'mobile menu'],
    archetypes: ['small-business-landing', 'portfolio', 'personal-site', 'blog'],
    regions: [{ name: 'links', empty: 'demo', demo: navLinksDemo }],
    parameters: [
      P.string('brand_name', 'Brand name', 'Northwind Studio', 'The name shown at the left of the bar.', {
        required: true,
      }),
      P.url('home_url', 'Home link', 'index.html', 'Where the brand name leads.'),
      P.string('nav_label', 'Menu label', 'Main', 'What screen readers call this navigation.', {
        group: 'Accessibility',
      }),
      P.boolean('sticky', 'Stay at the top', true, 'Keep the bar visible while the page scrolls.'),
    ],
    hooks: hooks(
      'css.token',
      'css.layout',
      'css.selector',
      'css.responsive',
      'dom.query',
      'dom.attribute',
      'dom.event',
      'a11y.label',
    ),
    code: {
      html: `
<header class="sn-navbar" data-sticky="{{sticky}}">
  <div class="sn-navbar__inner">
    <a class="sn-navbar__brand" href="{{home_url}}">{{brand_name}}</a>
    <button class="sn-navbar__toggle" type="button" aria-expanded="false" aria-controls="{{id}}-menu">
      <span class="sn-navbar__bars" aria-hidden="true"></span>
      <span class="sn-navbar__sr">Menu</span>
    </button>
    <nav class="sn-navbar__menu" id="{{id}}-menu" aria-label="{{nav_label}}">
      {{region:links}}
    </nav>
  </div>
</header>
`,
      css: `
.sn-navbar {
  background: ${t('surface')};
  border-bottom: 1px solid ${t('border')};
  font-family: ${t('font-body')};
  z-index: 20;
}
.sn-navbar[data-sticky="true"] { position: sticky; top: 0; }
.sn-navbar__inner {
  display: flex;
  align-items: center;
  justify-content: space-between;
  gap: ${t('space-md')};
  max-width: ${t('container')};
  margin: 0 auto;
  padding: ${t('space-sm')} ${t('space-md')};
}
.sn-navbar__brand {
  font-family: ${t('font-heading')};
  font-size: 1.25rem;
  font-weight: 700;
  color: ${t('text')};
  text-decoration: none;
}
.sn-navbar__links {
  display: flex;
  align-items: center;
  gap: ${t('space-md')};
  margin: 0;
  padding: 0;
  list-style: none;
}
.sn-navbar__links a {
  color: ${t('text')};
  text-decoration: none;
  padding: ${t('space-xs')} ${t('space-sm')};
  border-radius: ${t('radius-sm')};
}
.sn-navbar__links a:hover { color: ${t('brand-primary')}; }
.sn-navbar a:focus-visible,
.sn-navbar__toggle:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
.sn-navbar__links .sn-navbar__cta {
  background: ${t('brand-primary')};
  color: ${t('brand-primary-contrast')};
}
.sn-navbar__links .sn-navbar__cta:hover { background: ${t('brand-primary-strong')}; color: ${t('brand-primary-contrast')}; }
.sn-navbar__toggle {
  display: none;
  width: 2.75rem;
  height: 2.75rem;
  border: 1px solid ${t('border')};
  border-radius: ${t('radius-sm')};
  background: transparent;
  cursor: pointer;
}
.sn-navbar__bars,
.sn-navbar__bars::before,
.sn-navbar__bars::after {
  display: block;
  width: 1.25rem;
  height: 2px;
  margin: 0 auto;
  background: ${t('text')};
  position: relative;
}
.sn-navbar__bars::before,
.sn-navbar__bars::after { content: ""; position: absolute; left: 0; }
.sn-navbar__bars::before { top: -6px; }
.sn-navbar__bars::after { top: 6px; }
.sn-navbar__sr {
  position: absolute;
  width: 1px;
  height: 1px;
  overflow: hidden;
  clip: rect(0 0 0 0);
  white-space: nowrap;
}
@media (max-width: 48rem) {
  .sn-navbar__inner { flex-wrap: wrap; }
  .sn-navbar__menu { flex-basis: 100%; }
  .sn-navbar--js .sn-navbar__toggle { display: block; }
  .sn-navbar--js .sn-navbar__menu { display: none; }
  .sn-navbar--js.is-open .sn-navbar__menu { display: block; }
  .sn-navbar__links { flex-direction: column; align-items: stretch; padding-bottom: ${t('space-sm')}; }
  .sn-navbar__links a { display: block; padding: ${t('space-sm')}; }
}
`,
      js: `
(function () {
  for (const bar of document.querySelectorAll('.sn-navbar')) {
    const toggle = bar.querySelector('.sn-navbar__toggle');
    const menu = bar.querySelector('.sn-navbar__menu');
    if (!toggle || !menu) continue;
    // Without this class the links stay in view on phones, so the page works without script.
    bar.classList.add('sn-navbar--js');
    const setOpen = (open) => {
      toggle.setAttribute('aria-expanded', open ? 'true' : 'false');
      bar.classList.toggle('is-open', open);
    };
    toggle.addEventListener('click', () => setOpen(toggle.getAttribute('aria-expanded') !== 'true'));
    bar.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && bar.classList.contains('is-open')) {
        setOpen(false);
        toggle.focus();
      }
    });
    // Following a link closes the menu, so a same-page anchor is not hidden behind it.
    menu.addEventListener('click', (event) => {
      if (event.target instanceof Element && event.target.closest('a')) setOpen(false);
    });
  }
})();
`,
    },
  },
  {
    id: 'navbar-centered-brand',
    name: 'Navigation with centred brand',
    category: 'Navigation',
    subcategory: 'Top bars',
    description: 'A brand name in the middle with a group of links on either side; wraps to stacked rows on phones.',
    tags: ['navbar', 'header', 'centred logo', 'restaurant', 'boutique'],
    archetypes: ['small-business-landing', 'personal-site'],
    substitutable_for: ['navbar-responsive'],
    regions: [
      { name: 'left', empty: 'demo', demo: '<a href="#menu">Menu</a>\n<a href="#story">Our story</a>' },
      { name: 'right', empty: 'collapse' },
    ],
    parameters: [
      P.string('brand_name', 'Brand name', 'Casa Verde', 'The name in the middle of the bar.', { required: true }),
      P.url('home_url', 'Home link', 'index.html', 'Where the brand name leads.'),
      P.string('nav_label', 'Menu label', 'Main', 'What screen readers call this navigation.', {
        group: 'Accessibility',
      }),
    ],
    hooks: hooks('css.layout', 'css.typography', 'css.responsive', 'a11y.label'),
    mobile: { state: 'assumed', reason: null, fallback: null },
    code: {
      html: `
<nav class="sn-centred-nav" aria-label="{{nav_label}}">
  <div class="sn-centred-nav__side sn-centred-nav__side--left">{{region:left}}</div>
  <a class="sn-centred-nav__brand" href="{{home_url}}">{{brand_name}}</a>
  <div class="sn-centred-nav__side sn-centred-nav__side--right">{{region:right}}</div>
</nav>
`,
      css: `
.sn-centred-nav {
  display: grid;
  grid-template-columns: 1fr auto 1fr;
  align-items: center;
  gap: ${t('space-md')};
  max-width: ${t('container')};
  ${CENTRED}
  padding: ${t('space-md')};
  font-family: ${t('font-body')};
}
.sn-centred-nav__brand {
  font-family: ${t('font-heading')};
  font-size: 1.5rem;
  letter-spacing: 0.04em;
  text-transform: uppercase;
  color: ${t('text')};
  text-decoration: none;
}
.sn-centred-nav__side { display: flex; flex-wrap: wrap; gap: ${t('space-md')}; }
.sn-centred-nav__side--right { justify-content: flex-end; }
.sn-centred-nav a { color: ${t('text')}; }
.sn-centred-nav a:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
@media (max-width: 40rem) {
  .sn-centred-nav { grid-template-columns: 1fr; text-align: center; }
  .sn-centred-nav__brand { order: -1; }
  .sn-centred-nav__side, .sn-centred-nav__side--right { justify-content: center; }
}
`,
    },
  },
  {
    id: 'page-tree-nav',
    name: 'Site navigation from the page list',
    category: 'Navigation',
    subcategory: 'Page lists',
    description: "A navigation that lists the site's own pages, nested by route, with collapsible sub-menus.",
    tags: ['navigation', 'page list', 'sitemap', 'submenu', 'automatic'],
    archetypes: ['small-business-landing', 'portfolio', 'personal-site', 'blog'],
    navigation: { payloadFile: 'site-nav.json' },
    parameters: [
      P.string('nav_label', 'Menu label', 'Site', 'What screen readers call this navigation.', {
        group: 'Accessibility',
      }),
    ],
    hooks: hooks(
      'css.layout',
      'css.selector',
      'dom.query',
      'dom.manipulate',
      'dom.attribute',
      'dom.event',
      'a11y.label',
    ),
    code: {
      html: `
<nav class="sn-page-tree-nav" aria-label="{{nav_label}}">
  <ul class="mx-page-tree">
    <li class="mx-page-tree-item"><a href="index.html" aria-current="page">Home</a></li>
    <li class="mx-page-tree-item">
      <a href="services/">Services</a>
      <ul class="mx-page-tree">
        <li class="mx-page-tree-item"><a href="services/design/">Design</a></li>
      </ul>
    </li>
    <li class="mx-page-tree-item"><a href="contact.html">Contact</a></li>
  </ul>
</nav>
`,
      css: `
.mx-page-tree { list-style: none; margin: 0; padding: 0; display: flex; flex-wrap: wrap; gap: ${t('space-sm')} ${t('space-md')}; font-family: ${t('font-body')}; }
.mx-page-tree .mx-page-tree { display: block; padding-left: ${t('space-md')}; }
.mx-page-tree .mx-page-tree[hidden] { display: none; }
.mx-page-tree-item { position: relative; }
.mx-page-tree-item a { color: ${t('text')}; text-decoration: none; padding: ${t('space-xs')} 0; display: inline-block; }
.mx-page-tree-item a[aria-current="page"] { color: ${t('brand-primary')}; font-weight: 600; text-decoration: underline; text-underline-offset: 0.3em; }
.mx-page-tree-item a:focus-visible, .sn-page-tree-nav__toggle:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
.sn-page-tree-nav__toggle {
  margin-left: ${t('space-xs')};
  border: 0;
  background: transparent;
  color: ${t('text-muted')};
  cursor: pointer;
  font: inherit;
}
.sn-page-tree-nav__toggle[aria-expanded="true"] span { display: inline-block; transform: rotate(180deg); }
`,
      js: `
(function () {
  // Each nested list gets a button that shows or hides it; the branch holding the current page starts open.
  let counter = 0;
  for (const item of document.querySelectorAll('.mx-page-tree-item')) {
    const sub = item.querySelector(':scope > .mx-page-tree');
    const link = item.querySelector(':scope > a');
    if (!sub || !link) continue;
    counter += 1;
    sub.id = sub.id || 'sn-page-tree-sub-' + counter;
    const open = sub.querySelector('[aria-current="page"]') !== null;
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'sn-page-tree-nav__toggle';
    button.setAttribute('aria-controls', sub.id);
    button.setAttribute('aria-expanded', open ? 'true' : 'false');
    button.setAttribute('aria-label', 'Show pages under ' + link.textContent.trim());
    button.innerHTML = '<span aria-hidden="true">\\u25BE</span>';
    sub.hidden = !open;
    button.addEventListener('click', () => {
      const next = button.getAttribute('aria-expanded') !== 'true';
      button.setAttribute('aria-expanded', next ? 'true' : 'false');
      sub.hidden = !next;
    });
    link.after(button);
  }
})();
`,
    },
  },
  {
    id: 'breadcrumb-trail',
    name: 'Breadcrumb trail',
    category: 'Navigation',
    subcategory: 'Breadcrumbs',
    description: 'Shows where the visitor is in the site, read from the page list that the site navigation publishes.',
    tags: ['breadcrumb', 'wayfinding', 'navigation', 'page list'],
    archetypes: ['small-business-landing', 'blog', 'portfolio'],
    requires: ['page-tree-nav'],
    parameters: [
      P.string('payload_file', 'Page list file', 'site-nav.json', 'The page-list file the site navigation writes.', {
        group: 'Data',
        required: true,
      }),
      P.string('home_label', 'First step', 'Home', 'The label of the site root when the list has none.'),
    ],
    hooks: hooks(
      'css.layout',
      'css.pseudo',
      'dom.query',
      'dom.manipulate',
      'js.promise',
      'js.error',
      'data.json',
      'net.fetch',
      'a11y.label',
    ),
    code: {
      html: `
<nav class="sn-breadcrumb" aria-label="Breadcrumb" data-payload="{{payload_file}}" data-home-label="{{home_label}}">
  <ol class="sn-breadcrumb__list">
    <li><a href="/">{{home_label}}</a></li>
  </ol>
</nav>
`,
      css: `
.sn-breadcrumb { font-family: ${t('font-body')}; font-size: 0.9rem; color: ${t('text-muted')}; padding: ${t('space-sm')} 0; }
.sn-breadcrumb__list { display: flex; flex-wrap: wrap; gap: ${t('space-xs')}; margin: 0; padding: 0; list-style: none; }
.sn-breadcrumb__list li + li::before { content: "/"; margin-right: ${t('space-xs')}; color: ${t('border')}; }
.sn-breadcrumb a { color: ${t('brand-primary')}; }
.sn-breadcrumb [aria-current="page"] { color: ${t('text')}; font-weight: 600; }
`,
      js: `
(function () {
  // Walks the published page tree to the entry whose address matches this page and lists the way there.
  const findTrail = (entries, path, trail) => {
    for (const entry of entries) {
      const next = trail.concat([entry]);
      const href = entry.href.replace(/index\\.html$/, '');
      if (href === path || entry.href === path) return next;
      const inner = findTrail(entry.children || [], path, next);
      if (inner) return inner;
    }
    return null;
  };
  for (const nav of document.querySelectorAll('.sn-breadcrumb[data-payload]')) {
    const list = nav.querySelector('.sn-breadcrumb__list');
    const file = nav.getAttribute('data-payload');
    const base = new URL(document.baseURI);
    fetch(new URL('/' + file, base.origin))
      .then((response) => (response.ok ? response.json() : Promise.reject(new Error(response.statusText))))
      .then((payload) => {
        if (!payload || payload.version !== 1 || !Array.isArray(payload.tree)) return;
        const path = window.location.pathname.replace(/index\\.html$/, '');
        const trail = findTrail(payload.tree, path, []);
        if (!trail) return;
        list.textContent = '';
        if (trail[0].href !== '/') trail.unshift({ label: nav.getAttribute('data-home-label'), href: '/' });
        trail.forEach((entry, index) => {
          const item = document.createElement('li');
          if (index === trail.length - 1) {
            const here = document.createElement('span');
            here.setAttribute('aria-current', 'page');
            here.textContent = entry.label;
            item.append(here);
          } else {
            const link = document.createElement('a');
            link.href = entry.href;
            link.textContent = entry.label;
            item.append(link);
          }
          list.append(item);
        });
      })
      .catch(() => {
        // Without the page list the static first step stays, which is still a working link home.
      });
  }
})();
`,
    },
  },
  {
    id: 'skip-link',
    name: 'Skip to content link',
    category: 'Navigation',
    subcategory: 'Accessibility',
    description: 'A link that appears on keyboard focus and jumps past the header to the main content.',
    tags: ['skip link', 'accessibility', 'keyboard', 'a11y'],
    archetypes: ['small-business-landing', 'portfolio', 'personal-site', 'blog'],
    parameters: [
      P.string('target', 'Target id', 'main', 'The id of the element holding the main content, without the #.', {
        required: true,
      }),
      P.string('label', 'Link text', 'Skip to main content', 'What the link says when it appears.'),
    ],
    hooks: hooks('css.box', 'css.pseudo', 'a11y.label'),
    origin: 'curated',
    code: {
      html: `
<a class="sn-skip-link" href="#{{target}}">{{label}}</a>
`,
      css: `
.sn-skip-link {
  position: absolute;
  left: ${t('space-md')};
  top: -4rem;
  z-index: 100;
  padding: ${t('space-sm')} ${t('space-md')};
  background: ${t('surface-inverse')};
  color: ${t('text-inverse')};
  border-radius: ${t('radius-sm')};
  font-family: ${t('font-body')};
}
.sn-skip-link:focus { top: ${t('space-md')}; outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
`,
    },
  },
  {
    id: 'services-mega-menu',
    name: 'Services mega menu',
    category: 'Navigation',
    subcategory: 'Dropdowns',
    description: 'A "Services" button that opens a wide three-column panel of service links with short descriptions.',
    tags: ['mega menu', 'dropdown', 'services', 'navigation'],
    archetypes: ['small-business-landing'],
    parameters: [
      P.string('trigger_label', 'Button text', 'Services', 'The text of the button that opens the panel.'),
      P.url(
        'overview_url',
        'Overview page',
        'services.html',
        "The page the panel's heading links to, also used on small screens.",
      ),
    ],
    regions: [
      {
        name: 'columns',
        empty: 'demo',
        demo: `<section>
  <h3>Design</h3>
  <ul><li><a href="#branding">Branding</a><p>Logos, colours and type that fit.</p></li><li><a href="#web">Websites</a><p>Fast pages people enjoy.</p></li></ul>
</section>
<section>
  <h3>Build</h3>
  <ul><li><a href="#shops">Online shops</a><p>Sell from your own site.</p></li><li><a href="#booking">Booking</a><p>Appointments without phone tag.</p></li></ul>
</section>
<section>
  <h3>Grow</h3>
  <ul><li><a href="#seo">Search</a><p>Be found by local customers.</p></li><li><a href="#care">Care plans</a><p>Updates, backups and fixes.</p></li></ul>
</section>`,
      },
    ],
    hooks: hooks('css.layout', 'css.effect', 'css.responsive', 'dom.event', 'dom.attribute', 'a11y.role', 'a11y.label'),
    mobile: {
      state: 'fixed',
      reason: 'The panel lays three columns of links side by side and needs at least 48rem of width.',
      fallback:
        'Below 48rem, and wherever scripts do not run, a plain link to the overview page stands in for the button and panel.',
    },
    code: {
      html: `
<div class="sn-mega">
  <button class="sn-mega__trigger" type="button" aria-expanded="false" aria-controls="{{id}}-panel">{{trigger_label}}</button>
  <a class="sn-mega__fallback" href="{{overview_url}}">{{trigger_label}}</a>
  <div class="sn-mega__panel" id="{{id}}-panel" hidden>
    <p class="sn-mega__heading"><a href="{{overview_url}}">All {{trigger_label}}</a></p>
    <div class="sn-mega__columns">
      {{region:columns}}
    </div>
  </div>
</div>
`,
      css: `
.sn-mega { position: relative; font-family: ${t('font-body')}; }
.sn-mega__trigger { display: none; }
.sn-mega--js .sn-mega__trigger {
  display: inline-block;
  font: inherit;
  padding: ${t('space-sm')} ${t('space-md')};
  border: 1px solid ${t('border')};
  border-radius: ${t('radius-sm')};
  background: ${t('surface')};
  color: ${t('text')};
  cursor: pointer;
}
.sn-mega__trigger[aria-expanded="true"] { border-color: ${t('brand-primary')}; }
.sn-mega__fallback { color: ${t('text')}; }
.sn-mega--js .sn-mega__fallback { display: none; }
.sn-mega__panel {
  position: absolute;
  top: calc(100% + ${t('space-sm')});
  left: 0;
  z-index: 30;
  width: min(60rem, 90vw);
  padding: ${t('space-lg')};
  background: ${t('surface')};
  border: 1px solid ${t('border')};
  border-radius: ${t('radius-md')};
  box-shadow: ${t('shadow-md')};
}
.sn-mega__columns { display: grid; grid-template-columns: repeat(3, 1fr); gap: ${t('space-lg')}; }
.sn-mega__columns h3 { margin: 0 0 ${t('space-sm')}; font-size: 0.85rem; text-transform: uppercase; letter-spacing: 0.06em; color: ${t('text-muted')}; }
.sn-mega__columns ul { list-style: none; margin: 0; padding: 0; }
.sn-mega__columns li { margin-bottom: ${t('space-md')}; }
.sn-mega__columns p { margin: ${t('space-xs')} 0 0; color: ${t('text-muted')}; font-size: 0.9rem; }
.sn-mega a { color: ${t('text')}; }
.sn-mega a:focus-visible, .sn-mega__trigger:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
@media (max-width: 48rem) {
  .sn-mega--js .sn-mega__trigger, .sn-mega__panel { display: none; }
  .sn-mega--js .sn-mega__fallback { display: inline; }
}
`,
      js: `
(function () {
  for (const menu of document.querySelectorAll('.sn-mega')) {
    const trigger = menu.querySelector('.sn-mega__trigger');
    const panel = menu.querySelector('.sn-mega__panel');
    if (!trigger || !panel) continue;
    // The button replaces the plain overview link only when it can open the panel.
    menu.classList.add('sn-mega--js');
    const setOpen = (open) => {
      trigger.setAttribute('aria-expanded', open ? 'true' : 'false');
      panel.hidden = !open;
    };
    trigger.addEventListener('click', () => setOpen(panel.hidden));
    menu.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && !panel.hidden) {
        setOpen(false);
        trigger.focus();
      }
    });
    // Focus or a click leaving the menu closes it.
    document.addEventListener('click', (event) => {
      if (!panel.hidden && event.target instanceof Node && !menu.contains(event.target)) setOpen(false);
    });
    menu.addEventListener('focusout', (event) => {
      if (event.relatedTarget instanceof Node && !menu.contains(event.relatedTarget)) setOpen(false);
    });
  }
})();
`,
    },
  },
];
