import { P, PLACEHOLDER_PICTURE, hooks, t, CENTRED } from '../lib.mjs';

const faqItem = (q, a) => `<details class="sn-faq__item">
  <summary>${q}</summary>
  <div class="sn-faq__answer"><p>${a}</p></div>
</details>`;

const galleryFigure = (n, caption) => `<figure class="sn-gallery__item">
  <img src="${PLACEHOLDER_PICTURE}" alt="${caption}" width="600" height="450" loading="lazy">
  <figcaption>${caption}</figcaption>
</figure>`;

const lightboxItem = (n, alt) =>
  `<a class="sn-lightbox__thumb" href="${PLACEHOLDER_PICTURE}"><img src="${PLACEHOLDER_PICTURE}" alt="${alt}" width="400" height="300" loading="lazy"></a>`;

const timelineEntry = (year, title, text) => `<li class="sn-timeline__entry">
  <p class="sn-timeline__date">${year}</p>
  <h3>${title}</h3>
  <p>${text}</p>
</li>`;

export default [
  {
    id: 'faq-accordion',
    name: 'FAQ with expandable answers',
    category: 'FAQ',
    subcategory: 'Accordions',
    description:
      'Questions that open to show their answers, built on native disclosure elements so it works without script.',
    tags: ['faq', 'questions', 'accordion', 'help', 'details'],
    archetypes: ['small-business-landing', 'personal-site', 'blog'],
    regions: [
      {
        name: 'questions',
        empty: 'demo',
        demo: [
          faqItem(
            'Do you deliver?',
            'Yes, within ten miles of the shop, every day except Sunday. Orders placed by noon arrive the next morning.',
          ),
          faqItem(
            'Can I change my order?',
            'Up to 6 pm the day before delivery. Call us or reply to your confirmation email.',
          ),
          faqItem(
            'Do you cater for allergies?',
            'Every item lists its allergens. We bake in one kitchen, so we cannot promise a nut-free loaf.',
          ),
        ].join('\n'),
      },
    ],
    parameters: [P.string('heading', 'Heading', 'Frequently asked questions', 'The heading over the questions.')],
    hooks: hooks('css.layout', 'css.typography', 'css.pseudo', 'css.selector'),
    renders_no_visible_text: false,
    code: {
      html: `
<section class="sn-faq">
  <h2 class="sn-faq__heading">{{heading}}</h2>
  {{region:questions}}
</section>
`,
      css: `
.sn-faq { max-width: 48rem; ${CENTRED} padding: ${t('space-xl')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-faq__heading { font-family: ${t('font-heading')}; margin: 0 0 ${t('space-lg')}; }
.sn-faq__item { border-bottom: 1px solid ${t('border')}; }
.sn-faq__item summary {
  display: flex;
  justify-content: space-between;
  align-items: center;
  gap: ${t('space-md')};
  padding: ${t('space-md')} 0;
  font-weight: 600;
  cursor: pointer;
  list-style: none;
}
.sn-faq__item summary::-webkit-details-marker { display: none; }
.sn-faq__item summary::after { content: "+"; font-size: 1.5rem; line-height: 1; color: ${t('brand-primary')}; }
.sn-faq__item[open] summary::after { content: "\\2212"; }
.sn-faq__item summary:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
.sn-faq__answer { padding: 0 0 ${t('space-md')}; color: ${t('text-muted')}; line-height: 1.7; }
.sn-faq__answer p { margin: 0; }
`,
    },
  },
  {
    id: 'faq-single-open',
    name: 'FAQ that keeps one answer open',
    category: 'FAQ',
    subcategory: 'Accordions',
    description: 'An accordion of questions where opening one closes the others, with full keyboard support.',
    tags: ['faq', 'accordion', 'questions', 'one at a time'],
    archetypes: ['small-business-landing', 'blog'],
    substitutable_for: ['faq-accordion'],
    parameters: [
      P.string('heading', 'Heading', 'Before you book', 'The heading over the questions.'),
      P.string('q1', 'First question', 'How long does a session take?', 'The first question.', { group: 'Questions' }),
      P.textarea(
        'a1',
        'First answer',
        'Most sessions take about fifty minutes, with ten minutes after for questions.',
        'The first answer.',
        { group: 'Questions' },
      ),
      P.string('q2', 'Second question', 'What should I bring?', 'The second question.', { group: 'Questions' }),
      P.textarea(
        'a2',
        'Second answer',
        'Comfortable clothes and a bottle of water. Mats are provided.',
        'The second answer.',
        { group: 'Questions' },
      ),
      P.string('q3', 'Third question', 'Can I cancel?', 'The third question.', { group: 'Questions' }),
      P.textarea('a3', 'Third answer', 'Free of charge up to 24 hours before your session.', 'The third answer.', {
        group: 'Questions',
      }),
    ],
    hooks: hooks('css.layout', 'dom.query', 'dom.attribute', 'dom.event', 'a11y.role', 'a11y.label'),
    code: {
      html: `
<section class="sn-accordion" data-single-open>
  <h2>{{heading}}</h2>
  <h3><button type="button" aria-expanded="true" aria-controls="{{id}}-a1" id="{{id}}-q1">{{q1}}</button></h3>
  <div id="{{id}}-a1" role="region" aria-labelledby="{{id}}-q1"><p>{{a1}}</p></div>
  <h3><button type="button" aria-expanded="true" aria-controls="{{id}}-a2" id="{{id}}-q2">{{q2}}</button></h3>
  <div id="{{id}}-a2" role="region" aria-labelledby="{{id}}-q2"><p>{{a2}}</p></div>
  <h3><button type="button" aria-expanded="true" aria-controls="{{id}}-a3" id="{{id}}-q3">{{q3}}</button></h3>
  <div id="{{id}}-a3" role="region" aria-labelledby="{{id}}-q3"><p>{{a3}}</p></div>
</section>
`,
      css: `
.sn-accordion { max-width: 44rem; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-accordion h3 { margin: 0; border-top: 1px solid ${t('border')}; }
.sn-accordion h3 button {
  width: 100%;
  padding: ${t('space-md')} 0;
  border: 0;
  background: none;
  color: inherit;
  font: inherit;
  font-weight: 600;
  text-align: left;
  cursor: pointer;
}
.sn-accordion h3 button::after { content: "\\25BE"; float: right; transition: transform 150ms; }
.sn-accordion h3 button[aria-expanded="true"]::after { transform: rotate(180deg); }
.sn-accordion h3 button:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
.sn-accordion [role="region"] { padding-bottom: ${t('space-md')}; color: ${t('text-muted')}; line-height: 1.7; }
.sn-accordion [role="region"] p { margin: 0; }
@media (prefers-reduced-motion: reduce) { .sn-accordion h3 button::after { transition: none; } }
`,
      js: `
(function () {
  // Without script every answer stays reachable: only the script hides the closed ones.
  for (const accordion of document.querySelectorAll('[data-single-open]')) {
    const buttons = Array.from(accordion.querySelectorAll('h3 > button[aria-controls]'));
    const panelOf = (button) => document.getElementById(button.getAttribute('aria-controls'));
    const show = (target) => {
      for (const button of buttons) {
        const expanded = button === target;
        button.setAttribute('aria-expanded', expanded ? 'true' : 'false');
        const panel = panelOf(button);
        if (panel) panel.hidden = !expanded;
      }
    };
    // A click on the open question closes it; any other opens that one alone.
    const open = (target) => show(target.getAttribute('aria-expanded') === 'true' ? null : target);
    show(buttons[0] || null);
    buttons.forEach((button, index) => {
      button.addEventListener('click', () => open(button));
      button.addEventListener('keydown', (event) => {
        const moves = { ArrowDown: index + 1, ArrowUp: index - 1, Home: 0, End: buttons.length - 1 };
        if (!(event.key in moves)) return;
        event.preventDefault();
        buttons[(moves[event.key] + buttons.length) % buttons.length].focus();
      });
    });
  }
})();
`,
    },
  },
  {
    id: 'content-tabs',
    name: 'Tabs',
    category: 'Content',
    subcategory: 'Tabs',
    description:
      'Three tabbed panels following the keyboard pattern screen-reader users expect, such as menus by meal or services by type.',
    tags: ['tabs', 'tabbed content', 'panels', 'switcher'],
    archetypes: ['small-business-landing', 'portfolio'],
    parameters: [
      P.string('label', 'Tabs name', 'Menus', 'What screen readers call the set of tabs.', { group: 'Accessibility' }),
      P.string('tab_1', 'First tab', 'Breakfast', "The first tab's title.", { group: 'Tabs' }),
      P.string('tab_2', 'Second tab', 'Lunch', "The second tab's title.", { group: 'Tabs' }),
      P.string('tab_3', 'Third tab', 'Dinner', "The third tab's title.", { group: 'Tabs' }),
    ],
    regions: [
      { name: 'panel_1', empty: 'demo', demo: '<p>Served 8 to 11: granola, eggs any way, sourdough toast.</p>' },
      { name: 'panel_2', empty: 'demo', demo: '<p>Served 12 to 3: soups, salads and the daily sandwich.</p>' },
      { name: 'panel_3', empty: 'demo', demo: '<p>Served 6 to 10: a short menu that follows the market.</p>' },
    ],
    hooks: hooks('css.layout', 'css.selector', 'dom.query', 'dom.attribute', 'dom.event', 'a11y.role', 'a11y.label'),
    code: {
      html: `
<div class="sn-tabs">
  <div role="tablist" aria-label="{{label}}">
    <button type="button" role="tab" id="{{id}}-tab-1" aria-controls="{{id}}-panel-1" aria-selected="true">{{tab_1}}</button>
    <button type="button" role="tab" id="{{id}}-tab-2" aria-controls="{{id}}-panel-2" aria-selected="false" tabindex="-1">{{tab_2}}</button>
    <button type="button" role="tab" id="{{id}}-tab-3" aria-controls="{{id}}-panel-3" aria-selected="false" tabindex="-1">{{tab_3}}</button>
  </div>
  <div role="tabpanel" id="{{id}}-panel-1" aria-labelledby="{{id}}-tab-1" tabindex="0">{{region:panel_1}}</div>
  <div role="tabpanel" id="{{id}}-panel-2" aria-labelledby="{{id}}-tab-2" tabindex="0">{{region:panel_2}}</div>
  <div role="tabpanel" id="{{id}}-panel-3" aria-labelledby="{{id}}-tab-3" tabindex="0">{{region:panel_3}}</div>
</div>
`,
      css: `
.sn-tabs { max-width: 48rem; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-tabs [role="tablist"] { display: flex; gap: ${t('space-xs')}; border-bottom: 2px solid ${t('border')}; overflow-x: auto; }
.sn-tabs [role="tab"] { padding: ${t('space-sm')} ${t('space-md')}; border: 0; border-bottom: 3px solid transparent; margin-bottom: -2px; background: none; color: ${t('text-muted')}; font: inherit; font-weight: 600; cursor: pointer; white-space: nowrap; }
.sn-tabs [role="tab"][aria-selected="true"] { color: ${t('brand-primary')}; border-bottom-color: ${t('brand-primary')}; }
.sn-tabs [role="tab"]:focus-visible, .sn-tabs [role="tabpanel"]:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
.sn-tabs [role="tabpanel"] { padding: ${t('space-lg')} 0; line-height: 1.7; }
`,
      js: `
(function () {
  for (const tabs of document.querySelectorAll('.sn-tabs')) {
    const list = Array.from(tabs.querySelectorAll('[role="tab"]'));
    const select = (tab, focus) => {
      for (const other of list) {
        const selected = other === tab;
        other.setAttribute('aria-selected', selected ? 'true' : 'false');
        other.tabIndex = selected ? 0 : -1;
        const panel = document.getElementById(other.getAttribute('aria-controls'));
        if (panel) panel.hidden = !selected;
      }
      if (focus) tab.focus();
    };
    // Without script every panel shows; with it, only the first until another tab is chosen.
    if (list.length > 0) select(list[0], false);
    list.forEach((tab, index) => {
      tab.addEventListener('click', () => select(tab, false));
      tab.addEventListener('keydown', (event) => {
        const moves = { ArrowRight: index + 1, ArrowLeft: index - 1, Home: 0, End: list.length - 1 };
        if (!(event.key in moves)) return;
        event.preventDefault();
        select(list[(moves[event.key] + list.length) % list.length], true);
      });
    });
  }
})();
`,
    },
  },
  {
    id: 'gallery-grid',
    name: 'Photo gallery grid',
    category: 'Gallery',
    subcategory: 'Grids',
    description:
      'A tidy grid of photos with captions, cropped to the same shape, that reflows from four columns to one.',
    tags: ['gallery', 'photos', 'grid', 'portfolio', 'images'],
    archetypes: ['portfolio', 'small-business-landing', 'personal-site'],
    regions: [
      {
        name: 'photos',
        empty: 'demo',
        demo: [
          galleryFigure(1, 'Kitchen refit in oak, Harrogate'),
          galleryFigure(2, 'Garden room with sliding doors'),
          galleryFigure(3, 'Bathroom in green tile'),
          galleryFigure(4, 'Loft stairs in ash'),
        ].join('\n'),
      },
    ],
    parameters: [
      P.string('heading', 'Heading', 'Recent work', 'The heading over the gallery.'),
      P.enum('shape', 'Photo shape', 'landscape', 'The shape every photo is cropped to.', {
        options: ['landscape', 'square', 'portrait'],
        group: 'Layout',
      }),
    ],
    hooks: hooks('css.layout', 'css.box', 'css.selector', 'css.responsive'),
    code: {
      html: `
<section class="sn-gallery" data-shape="{{shape}}">
  <h2>{{heading}}</h2>
  <div class="sn-gallery__grid">
    {{region:photos}}
  </div>
</section>
`,
      css: `
.sn-gallery { max-width: ${t('container')}; ${CENTRED} padding: ${t('space-xl')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-gallery h2 { font-family: ${t('font-heading')}; margin: 0 0 ${t('space-lg')}; }
.sn-gallery__grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(14rem, 1fr)); gap: ${t('space-md')}; }
.sn-gallery__item { margin: 0; }
.sn-gallery__item img { display: block; width: 100%; height: auto; aspect-ratio: 4 / 3; object-fit: cover; border-radius: ${t('radius-md')}; background: ${t('surface-alt')}; }
.sn-gallery[data-shape="square"] .sn-gallery__item img { aspect-ratio: 1; }
.sn-gallery[data-shape="portrait"] .sn-gallery__item img { aspect-ratio: 3 / 4; }
.sn-gallery__item figcaption { margin-top: ${t('space-xs')}; font-size: 0.9rem; color: ${t('text-muted')}; }
`,
    },
  },
  {
    id: 'gallery-lightbox',
    name: 'Gallery with lightbox',
    category: 'Gallery',
    subcategory: 'Lightboxes',
    description:
      'Thumbnails that open full size in an accessible dialog with previous, next, close and arrow-key support.',
    tags: ['gallery', 'lightbox', 'photos', 'modal', 'portfolio'],
    archetypes: ['portfolio', 'small-business-landing'],
    regions: [
      {
        name: 'thumbs',
        empty: 'demo',
        demo: [
          lightboxItem(1, 'Wedding party on the lawn'),
          lightboxItem(2, 'Bride and groom at sunset'),
          lightboxItem(3, 'Table setting with wild flowers'),
          lightboxItem(4, 'First dance under string lights'),
        ].join('\n'),
      },
    ],
    parameters: [
      P.string('label', 'Gallery name', 'Wedding gallery', 'What screen readers call the gallery and its viewer.', {
        group: 'Accessibility',
      }),
    ],
    hooks: hooks(
      'css.layout',
      'css.box',
      'dom.query',
      'dom.manipulate',
      'dom.event',
      'dom.media',
      'a11y.role',
      'a11y.label',
    ),
    renders_no_visible_text: true,
    code: {
      html: `
<section class="sn-lightbox" aria-label="{{label}}">
  <div class="sn-lightbox__grid">
    {{region:thumbs}}
  </div>
  <dialog class="sn-lightbox__dialog" aria-label="{{label}}">
    <p class="sn-lightbox__caption"></p>
    <button type="button" class="sn-lightbox__close" aria-label="Close">&times;</button>
    <button type="button" class="sn-lightbox__prev" aria-label="Previous photo">&larr;</button>
    <button type="button" class="sn-lightbox__next" aria-label="Next photo">&rarr;</button>
  </dialog>
</section>
`,
      css: `
.sn-lightbox { max-width: ${t('container')}; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; font-family: ${t('font-body')}; }
.sn-lightbox__grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(11rem, 1fr)); gap: ${t('space-sm')}; }
.sn-lightbox__thumb { display: block; border-radius: ${t('radius-sm')}; overflow: hidden; }
.sn-lightbox__thumb img { display: block; width: 100%; aspect-ratio: 4 / 3; object-fit: cover; transition: transform 200ms; }
.sn-lightbox__thumb:hover img { transform: scale(1.04); }
.sn-lightbox__thumb:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
.sn-lightbox__dialog { width: min(64rem, 94vw); max-height: 94vh; padding: ${t('space-md')}; border: 0; border-radius: ${t('radius-md')}; background: #0b0f14; color: #f0f4f8; }
.sn-lightbox__dialog::backdrop { background: rgba(0, 0, 0, 0.8); }
.sn-lightbox__full { display: block; max-width: 100%; max-height: 78vh; margin: 0 auto; }
.sn-lightbox__caption { text-align: center; margin: ${t('space-sm')} 0 0; }
.sn-lightbox__dialog button { position: absolute; width: 2.75rem; height: 2.75rem; border: 0; border-radius: 50%; background: rgba(255, 255, 255, 0.15); color: #ffffff; font-size: 1.4rem; cursor: pointer; }
.sn-lightbox__dialog button:focus-visible { outline: 3px solid #ffffff; }
.sn-lightbox__close { top: ${t('space-sm')}; right: ${t('space-sm')}; }
.sn-lightbox__prev { left: ${t('space-sm')}; top: 45%; }
.sn-lightbox__next { right: ${t('space-sm')}; top: 45%; }
@media (prefers-reduced-motion: reduce) { .sn-lightbox__thumb img { transition: none; } }
`,
      js: `
(function () {
  for (const gallery of document.querySelectorAll('.sn-lightbox')) {
    const dialog = gallery.querySelector('dialog');
    if (!dialog || typeof dialog.showModal !== 'function') continue;
    const links = Array.from(gallery.querySelectorAll('.sn-lightbox__thumb'));
    const caption = dialog.querySelector('.sn-lightbox__caption');
    // The full view's image is made here: an image with no source yet is not valid markup.
    const full = document.createElement('img');
    full.className = 'sn-lightbox__full';
    full.alt = '';
    caption.before(full);
    let current = 0;
    const show = (index) => {
      current = (index + links.length) % links.length;
      const link = links[current];
      const thumb = link.querySelector('img');
      full.src = link.href;
      full.alt = thumb ? thumb.alt : '';
      caption.textContent = full.alt;
    };
    links.forEach((link, index) => {
      link.addEventListener('click', (event) => {
        event.preventDefault();
        show(index);
        dialog.showModal();
      });
    });
    dialog.querySelector('.sn-lightbox__close').addEventListener('click', () => dialog.close());
    dialog.querySelector('.sn-lightbox__prev').addEventListener('click', () => show(current - 1));
    dialog.querySelector('.sn-lightbox__next').addEventListener('click', () => show(current + 1));
    dialog.addEventListener('keydown', (event) => {
      if (event.key === 'ArrowLeft') show(current - 1);
      if (event.key === 'ArrowRight') show(current + 1);
    });
    // A click on the backdrop (the dialog itself, outside its content) closes it.
    dialog.addEventListener('click', (event) => {
      if (event.target === dialog) dialog.close();
    });
    // Focus goes back to the thumbnail that opened the viewer.
    dialog.addEventListener('close', () => links[current].focus());
  }
})();
`,
    },
  },
  {
    id: 'gallery-masonry',
    name: 'Masonry photo wall',
    category: 'Gallery',
    subcategory: 'Masonry',
    description: "Photos of mixed heights packed into columns like a pin board, keeping each photo's own shape.",
    tags: ['gallery', 'masonry', 'pinboard', 'photos', 'columns'],
    archetypes: ['portfolio', 'personal-site'],
    regions: [
      {
        name: 'photos',
        empty: 'demo',
        demo: [1, 2, 3, 4, 5, 6]
          .map(
            (n) =>
              `<img src="${PLACEHOLDER_PICTURE}" alt="Illustration ${n} from the spring collection" loading="lazy">`,
          )
          .join('\n'),
      },
    ],
    parameters: [
      P.number('columns', 'Columns', 3, 'How many columns on wide screens.', {
        group: 'Layout',
        min: 1,
        max: 5,
        step: 1,
        mobile: 2,
      }),
    ],
    hooks: hooks('css.layout', 'css.box'),
    mobile: { state: 'assumed', reason: null, fallback: null },
    review: {
      verdict: 'fix',
      reason:
        'Column layout fills each column top to bottom, so keyboard and reading order run down the columns while the eye reads across; a grid-based packing would keep the two orders together.',
      clean_room: true,
    },
    renders_no_visible_text: true,
    code: {
      html: `
<div class="sn-masonry">
  {{region:photos}}
</div>
`,
      css: `
.sn-masonry { columns: {{columns}}; column-gap: ${t('space-md')}; max-width: ${t('container')}; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; }
.sn-masonry img { display: block; width: 100%; height: auto; margin-bottom: ${t('space-md')}; break-inside: avoid; border-radius: ${t('radius-md')}; }
`,
    },
  },
  {
    id: 'portfolio-filter-grid',
    name: 'Portfolio grid with filters',
    category: 'Gallery',
    subcategory: 'Filterable',
    description: 'Project tiles with category buttons above that show only the chosen kind of work.',
    tags: ['portfolio', 'filter', 'projects', 'case studies', 'categories'],
    archetypes: ['portfolio'],
    parameters: [
      P.string('filter_1', 'First filter', 'Branding', "A category name used in the tiles' data-category.", {
        group: 'Filters',
      }),
      P.string('filter_2', 'Second filter', 'Web', "A category name used in the tiles' data-category.", {
        group: 'Filters',
      }),
      P.string('filter_3', 'Third filter', 'Print', "A category name used in the tiles' data-category.", {
        group: 'Filters',
      }),
    ],
    regions: [
      {
        name: 'projects',
        empty: 'demo',
        demo: [
          ['Branding', 'Okafor Coffee identity'],
          ['Web', 'Casa Verde ordering site'],
          ['Print', 'City Museum posters'],
          ['Web', 'Becker Joinery portfolio'],
          ['Branding', 'Bloom Florist packaging'],
        ]
          .map(
            ([cat, title], i) =>
              `<a class="sn-portfolio__tile" data-category="${cat}" href="#project-${i + 1}"><img src="${PLACEHOLDER_PICTURE}" alt="" loading="lazy"><span>${title}</span></a>`,
          )
          .join('\n'),
      },
    ],
    hooks: hooks('css.layout', 'css.selector', 'dom.query', 'dom.attribute', 'dom.event', 'data.attr', 'a11y.live'),
    code: {
      html: `
<section class="sn-portfolio">
  <div class="sn-portfolio__filters" role="group" aria-label="Show projects">
    <button type="button" aria-pressed="true" data-filter="">All</button>
    <button type="button" aria-pressed="false" data-filter="{{filter_1}}">{{filter_1}}</button>
    <button type="button" aria-pressed="false" data-filter="{{filter_2}}">{{filter_2}}</button>
    <button type="button" aria-pressed="false" data-filter="{{filter_3}}">{{filter_3}}</button>
  </div>
  <p class="sn-portfolio__status" aria-live="polite"></p>
  <div class="sn-portfolio__grid">
    {{region:projects}}
  </div>
</section>
`,
      css: `
.sn-portfolio { max-width: ${t('container')}; ${CENTRED} padding: ${t('space-xl')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-portfolio__filters { display: flex; flex-wrap: wrap; gap: ${t('space-sm')}; margin-bottom: ${t('space-sm')}; }
.sn-portfolio__filters button { padding: ${t('space-xs')} ${t('space-md')}; border: 1px solid ${t('border')}; border-radius: 999px; background: ${t('surface')}; color: ${t('text')}; font: inherit; cursor: pointer; }
.sn-portfolio__filters button[aria-pressed="true"] { background: ${t('brand-primary')}; border-color: ${t('brand-primary')}; color: ${t('brand-primary-contrast')}; }
.sn-portfolio__filters button:focus-visible, .sn-portfolio__tile:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
.sn-portfolio__status { min-height: 1.5em; margin: 0 0 ${t('space-md')}; color: ${t('text-muted')}; font-size: 0.9rem; }
.sn-portfolio__grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(16rem, 1fr)); gap: ${t('space-md')}; }
.sn-portfolio__tile { display: block; color: ${t('text')}; text-decoration: none; }
.sn-portfolio__tile[hidden] { display: none; }
.sn-portfolio__tile img { display: block; width: 100%; aspect-ratio: 4 / 3; object-fit: cover; border-radius: ${t('radius-md')}; background: ${t('surface-alt')}; }
.sn-portfolio__tile span { display: block; margin-top: ${t('space-xs')}; font-weight: 600; }
`,
      js: `
(function () {
  for (const block of document.querySelectorAll('.sn-portfolio')) {
    const buttons = Array.from(block.querySelectorAll('[data-filter]'));
    const tiles = Array.from(block.querySelectorAll('[data-category]'));
    const status = block.querySelector('.sn-portfolio__status');
    for (const button of buttons) {
      button.addEventListener('click', () => {
        const wanted = button.getAttribute('data-filter');
        buttons.forEach((other) => other.setAttribute('aria-pressed', other === button ? 'true' : 'false'));
        let shown = 0;
        for (const tile of tiles) {
          tile.hidden = wanted !== '' && tile.getAttribute('data-category') !== wanted;
          if (!tile.hidden) shown += 1;
        }
        status.textContent = shown === 1 ? '1 project shown' : shown + ' projects shown';
      });
    }
  }
})();
`,
    },
  },
  {
    id: 'timeline-vertical',
    name: 'Company history timeline',
    category: 'Timeline',
    subcategory: 'Vertical',
    description: 'Milestones down a vertical line with dates, short titles and a sentence each.',
    tags: ['timeline', 'history', 'milestones', 'about', 'story'],
    archetypes: ['small-business-landing', 'personal-site', 'portfolio'],
    regions: [
      {
        name: 'entries',
        empty: 'demo',
        demo: [
          timelineEntry('2012', 'A stall at the Saturday market', 'Three kinds of bread and a borrowed table.'),
          timelineEntry('2016', 'Our first shop', 'A corner unit on Mill Street with a second-hand oven.'),
          timelineEntry('2021', 'Wholesale', 'Bread for twelve cafes across the city, baked overnight.'),
          timelineEntry('2024', 'The bakery school', 'Weekend classes for anyone who wants to learn.'),
        ].join('\n'),
      },
    ],
    parameters: [P.string('heading', 'Heading', 'Our story so far', 'The heading over the timeline.')],
    hooks: hooks('css.layout', 'css.pseudo', 'css.box'),
    code: {
      html: `
<section class="sn-timeline">
  <h2>{{heading}}</h2>
  <ol class="sn-timeline__list">
    {{region:entries}}
  </ol>
</section>
`,
      css: `
.sn-timeline { max-width: 44rem; ${CENTRED} padding: ${t('space-xl')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-timeline h2 { font-family: ${t('font-heading')}; margin: 0 0 ${t('space-lg')}; }
.sn-timeline__list { list-style: none; margin: 0; padding: 0 0 0 ${t('space-lg')}; border-left: 2px solid ${t('border')}; }
.sn-timeline__entry { position: relative; padding-bottom: ${t('space-lg')}; }
.sn-timeline__entry::before { content: ""; position: absolute; left: calc(-1 * ${t('space-lg')} - 7px); top: 0.35rem; width: 12px; height: 12px; border-radius: 50%; background: ${t('brand-primary')}; box-shadow: 0 0 0 4px ${t('surface')}; }
.sn-timeline__date { margin: 0; color: ${t('brand-primary')}; font-weight: 700; }
.sn-timeline__entry h3 { margin: ${t('space-xs')} 0; }
.sn-timeline__entry p { margin: 0; color: ${t('text-muted')}; }
`,
    },
  },
  {
    id: 'process-steps',
    name: 'How it works in steps',
    category: 'Timeline',
    subcategory: 'Steps',
    description: 'Three or four numbered steps across the page that turn into a vertical list on phones.',
    tags: ['process', 'steps', 'how it works', 'numbered', 'onboarding'],
    archetypes: ['small-business-landing'],
    parameters: [
      P.string('heading', 'Heading', 'How it works', 'The heading over the steps.'),
      P.string('step_1', 'Step one', 'Tell us what you need', "The first step's title.", { group: 'Steps' }),
      P.string(
        'text_1',
        'Step one text',
        'A short form or a phone call, whichever suits you.',
        "The first step's sentence.",
        { group: 'Steps' },
      ),
      P.string('step_2', 'Step two', 'Get a fixed quote', "The second step's title.", { group: 'Steps' }),
      P.string(
        'text_2',
        'Step two text',
        'Within two working days, with nothing hidden.',
        "The second step's sentence.",
        { group: 'Steps' },
      ),
      P.string('step_3', 'Step three', 'We get to work', "The third step's title.", { group: 'Steps' }),
      P.string(
        'text_3',
        'Step three text',
        'On the date we agree, and we tidy up after.',
        "The third step's sentence.",
        { group: 'Steps' },
      ),
    ],
    hooks: hooks('css.layout', 'css.selector', 'css.pseudo', 'css.responsive'),
    code: {
      html: `
<section class="sn-steps">
  <h2>{{heading}}</h2>
  <ol class="sn-steps__list">
    <li><h3>{{step_1}}</h3><p>{{text_1}}</p></li>
    <li><h3>{{step_2}}</h3><p>{{text_2}}</p></li>
    <li><h3>{{step_3}}</h3><p>{{text_3}}</p></li>
  </ol>
</section>
`,
      css: `
.sn-steps { max-width: ${t('container')}; ${CENTRED} padding: ${t('space-xl')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; text-align: center; }
.sn-steps h2 { font-family: ${t('font-heading')}; margin: 0 0 ${t('space-lg')}; }
.sn-steps__list { counter-reset: step; display: grid; grid-template-columns: repeat(3, 1fr); gap: ${t('space-lg')}; list-style: none; margin: 0; padding: 0; }
.sn-steps__list li { counter-increment: step; }
.sn-steps__list li::before { content: counter(step); display: grid; place-items: center; width: 3rem; height: 3rem; margin: 0 auto ${t('space-sm')}; border-radius: 50%; background: ${t('brand-primary')}; color: ${t('brand-primary-contrast')}; font-weight: 800; font-size: 1.2rem; }
.sn-steps__list h3 { margin: 0 0 ${t('space-xs')}; }
.sn-steps__list p { margin: 0; color: ${t('text-muted')}; }
@media (max-width: 40rem) {
  .sn-steps { text-align: left; }
  .sn-steps__list { grid-template-columns: 1fr; }
  .sn-steps__list li { display: grid; grid-template-columns: 3rem 1fr; column-gap: ${t('space-md')}; }
  .sn-steps__list li::before { grid-row: span 2; margin: 0; }
}
`,
    },
  },
  {
    id: 'section-two-column',
    name: 'Two-column section',
    category: 'Layout',
    subcategory: 'Sections',
    description:
      'A section with a main column and a narrower side column that collapses away when nothing is placed in it.',
    tags: ['layout', 'columns', 'sidebar', 'section', 'aside'],
    archetypes: ['small-business-landing', 'portfolio', 'personal-site', 'blog'],
    regions: [
      {
        name: 'main',
        empty: 'demo',
        demo: '<h2>About the studio</h2>\n<p>Place text, images or other snippets here.</p>',
      },
      { name: 'aside', empty: 'collapse' },
    ],
    parameters: [
      P.enum('side', 'Side column position', 'right', 'Where the side column sits on wide screens.', {
        options: ['right', 'left'],
        group: 'Layout',
      }),
      P.range('side_width', 'Side column width (rem)', 18, 'The width of the side column.', {
        min: 12,
        max: 28,
        step: 1,
      }),
    ],
    hooks: hooks('css.layout', 'css.selector', 'css.responsive', 'css.pseudo'),
    code: {
      html: `
<section class="sn-two-col sn-two-col--{{side}}">
  <div class="sn-two-col__main">{{region:main}}</div>
  <aside class="sn-two-col__aside">{{region:aside}}</aside>
</section>
`,
      css: `
.sn-two-col { display: grid; grid-template-columns: minmax(0, 1fr) {{side_width}}rem; gap: ${t('space-lg')}; max-width: ${t('container')}; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-two-col--left { grid-template-columns: {{side_width}}rem minmax(0, 1fr); }
.sn-two-col--left .sn-two-col__aside { order: -1; }
.sn-two-col__aside:empty { display: none; }
.sn-two-col:has(.sn-two-col__aside:empty) { grid-template-columns: minmax(0, 1fr); }
@media (max-width: 48rem) {
  .sn-two-col, .sn-two-col--left { grid-template-columns: 1fr; }
  .sn-two-col--left .sn-two-col__aside { order: 0; }
}
`,
    },
  },
];
