import { P, PLACEHOLDER_PORTRAIT, hooks, t, CENTRED } from '../lib.mjs';

const quoteCard = (text, name, role) => `<figure class="sn-testimonials__card">
  <blockquote><p>${text}</p></blockquote>
  <figcaption><strong>${name}</strong><span>${role}</span></figcaption>
</figure>`;

const slide = (text, name) => `<figure class="sn-carousel__slide">
  <blockquote><p>${text}</p></blockquote>
  <figcaption>${name}</figcaption>
</figure>`;

const member = (name, role, photo) => `<article class="sn-team__member">
  <img src="${photo}" alt="" width="320" height="320" loading="lazy">
  <h3>${name}</h3>
  <p>${role}</p>
</article>`;

export default [
  {
    id: 'testimonial-cards',
    name: 'Testimonial cards',
    category: 'Testimonials',
    subcategory: 'Grids',
    description: "Customer quotes in a row of cards with the customer's name and business beneath each one.",
    tags: ['testimonials', 'reviews', 'quotes', 'social proof', 'customers'],
    archetypes: ['small-business-landing', 'portfolio'],
    regions: [
      {
        name: 'quotes',
        empty: 'demo',
        demo: [
          quoteCard(
            'They rebuilt our booking page in a week and calls about opening times stopped.',
            'Priya Shah',
            'Owner, Shah Dental',
          ),
          quoteCard(
            'Clear quote, no surprises, and they answered every email the same day.',
            'Tom Becker',
            'Becker Joinery',
          ),
          quoteCard('Our new menu page gets more visits than the old site did in a month.', 'Ana Ruiz', 'Casa Verde'),
        ].join('\n'),
      },
    ],
    parameters: [P.string('heading', 'Heading', 'What our customers say', 'The heading over the cards.')],
    hooks: hooks('css.layout', 'css.box', 'css.typography', 'css.pseudo'),
    code: {
      html: `
<section class="sn-testimonials">
  <h2>{{heading}}</h2>
  <div class="sn-testimonials__grid">
    {{region:quotes}}
  </div>
</section>
`,
      css: `
.sn-testimonials { max-width: ${t('container')}; ${CENTRED} padding: ${t('space-xl')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-testimonials h2 { text-align: center; font-family: ${t('font-heading')}; margin: 0 0 ${t('space-lg')}; }
.sn-testimonials__grid { display: grid; grid-template-columns: repeat(auto-fit, minmax(16rem, 1fr)); gap: ${t('space-lg')}; }
.sn-testimonials__card { margin: 0; padding: ${t('space-lg')}; background: ${t('surface-alt')}; border-radius: ${t('radius-lg')}; display: flex; flex-direction: column; justify-content: space-between; }
.sn-testimonials__card blockquote { margin: 0 0 ${t('space-md')}; font-size: 1.05rem; line-height: 1.6; }
.sn-testimonials__card blockquote p::before { content: "\\201C"; color: ${t('brand-primary')}; font-size: 2rem; line-height: 0; vertical-align: -0.4em; margin-right: 0.1em; }
.sn-testimonials__card figcaption { display: flex; flex-direction: column; }
.sn-testimonials__card figcaption span { color: ${t('text-muted')}; font-size: 0.9rem; }
`,
    },
  },
  {
    id: 'testimonial-carousel',
    name: 'Testimonial carousel',
    category: 'Testimonials',
    subcategory: 'Sliders',
    description:
      'One quote at a time with previous and next buttons; optional gentle auto-advance that stops on hover, focus and reduced motion.',
    tags: ['testimonials', 'carousel', 'slider', 'reviews', 'rotating'],
    archetypes: ['small-business-landing', 'portfolio'],
    regions: [
      {
        name: 'slides',
        empty: 'demo',
        demo: [
          slide(
            'The best haircut I have had in years, and they remembered my name on the second visit.',
            'Jordan, regular since 2021',
          ),
          slide('Booked online at midnight, confirmed by seven the next morning.', 'Mei, first visit'),
          slide('Friendly, on time and honest about what my hair needed.', 'Sam, monthly trim'),
        ].join('\n'),
      },
    ],
    parameters: [
      P.string('label', 'Carousel name', 'Customer reviews', 'What screen readers call the carousel.', {
        group: 'Accessibility',
      }),
      P.boolean(
        'autoplay',
        'Advance by itself',
        false,
        'Move to the next quote every few seconds unless the visitor is using the carousel.',
      ),
      P.number('interval_ms', 'Time per quote (ms)', 7000, 'How long each quote stays when advancing by itself.', {
        group: 'Behaviour',
        min: 3000,
        max: 20000,
        step: 500,
      }),
    ],
    hooks: hooks(
      'css.layout',
      'css.effect',
      'dom.query',
      'dom.attribute',
      'dom.event',
      'js.timer',
      'a11y.role',
      'a11y.label',
      'a11y.live',
    ),
    code: {
      html: `
<section class="sn-carousel" aria-roledescription="carousel" aria-label="{{label}}" data-autoplay="{{autoplay}}" data-interval="{{interval_ms}}">
  <div class="sn-carousel__track" aria-live="polite">
    {{region:slides}}
  </div>
  <div class="sn-carousel__controls">
    <button type="button" class="sn-carousel__prev" aria-label="Previous quote">&larr;</button>
    <span class="sn-carousel__count" aria-hidden="true"></span>
    <button type="button" class="sn-carousel__next" aria-label="Next quote">&rarr;</button>
  </div>
</section>
`,
      css: `
.sn-carousel { max-width: 44rem; ${CENTRED} padding: ${t('space-xl')} ${t('space-md')}; text-align: center; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-carousel__slide { margin: 0; }
.sn-carousel__slide[hidden] { display: none; }
.sn-carousel__slide blockquote { margin: 0 0 ${t('space-md')}; font-size: 1.35rem; line-height: 1.5; font-family: ${t('font-heading')}; }
.sn-carousel__slide figcaption { color: ${t('text-muted')}; }
.sn-carousel__controls { display: flex; justify-content: center; align-items: center; gap: ${t('space-md')}; margin-top: ${t('space-lg')}; }
.sn-carousel__controls button { width: 2.75rem; height: 2.75rem; border-radius: 50%; border: 1px solid ${t('border')}; background: ${t('surface')}; color: ${t('text')}; font-size: 1.2rem; cursor: pointer; }
.sn-carousel__controls button:hover { border-color: ${t('brand-primary')}; color: ${t('brand-primary')}; }
.sn-carousel__controls button:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
.sn-carousel__count { color: ${t('text-muted')}; min-width: 3rem; }
`,
      js: `
(function () {
  const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  for (const carousel of document.querySelectorAll('.sn-carousel')) {
    const slides = Array.from(carousel.querySelectorAll('.sn-carousel__slide'));
    const count = carousel.querySelector('.sn-carousel__count');
    if (slides.length < 2) continue;
    let current = 0;
    const show = (index) => {
      current = (index + slides.length) % slides.length;
      slides.forEach((slide, i) => {
        slide.hidden = i !== current;
        slide.setAttribute('aria-roledescription', 'slide');
        slide.setAttribute('aria-label', (i + 1) + ' of ' + slides.length);
      });
      count.textContent = (current + 1) + ' / ' + slides.length;
    };
    show(0);
    carousel.querySelector('.sn-carousel__prev').addEventListener('click', () => show(current - 1));
    carousel.querySelector('.sn-carousel__next').addEventListener('click', () => show(current + 1));

    const interval = Number(carousel.getAttribute('data-interval')) || 7000;
    if (carousel.getAttribute('data-autoplay') !== 'true' || reducedMotion) continue;
    // Moving content must pause while the visitor reads or works the controls.
    let paused = false;
    const track = carousel.querySelector('.sn-carousel__track');
    track.setAttribute('aria-live', 'off');
    carousel.addEventListener('mouseenter', () => { paused = true; });
    carousel.addEventListener('mouseleave', () => { paused = false; });
    carousel.addEventListener('focusin', () => { paused = true; });
    carousel.addEventListener('focusout', () => { paused = false; });
    window.setInterval(() => {
      if (!paused && !document.hidden) show(current + 1);
    }, Math.max(3000, interval));
  }
})();
`,
    },
  },
  {
    id: 'testimonial-spotlight',
    name: 'Single large testimonial',
    category: 'Testimonials',
    subcategory: 'Spotlight',
    description: "One standout quote in large type with the customer's photo, name and role.",
    tags: ['testimonial', 'quote', 'review', 'case study'],
    archetypes: ['portfolio', 'personal-site', 'small-business-landing'],
    parameters: [
      P.textarea(
        'quote',
        'Quote',
        'Working with Lena felt like hiring a whole studio. She understood our customers better than we did.',
        "The customer's words.",
        { required: true },
      ),
      P.string('person', 'Name', 'Daniel Okafor', 'Who said it.'),
      P.string('role', 'Role', 'Founder, Okafor Coffee Roasters', 'Their role and business.'),
      P.asset('photo', 'Photo', 'assets/images/customer.jpg', 'A square photo of the customer.'),
    ],
    hooks: hooks('css.layout', 'css.typography', 'css.box'),
    code: {
      html: `
<figure class="sn-spotlight">
  <blockquote class="sn-spotlight__quote"><p>{{quote}}</p></blockquote>
  <figcaption class="sn-spotlight__who">
    <img src="{{photo}}" alt="" width="64" height="64">
    <span><strong>{{person}}</strong><br>{{role}}</span>
  </figcaption>
</figure>
`,
      css: `
.sn-spotlight { max-width: 52rem; ${CENTRED} padding: ${t('space-xl')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-spotlight__quote { margin: 0 0 ${t('space-lg')}; font-family: ${t('font-heading')}; font-size: clamp(1.4rem, 1.5vw + 1rem, 2.1rem); line-height: 1.4; border-left: 4px solid ${t('brand-primary')}; padding-left: ${t('space-lg')}; }
.sn-spotlight__quote p { margin: 0; }
.sn-spotlight__who { display: flex; align-items: center; gap: ${t('space-md')}; padding-left: calc(${t('space-lg')} + 4px); color: ${t('text-muted')}; }
.sn-spotlight__who img { width: 4rem; height: 4rem; border-radius: 50%; object-fit: cover; }
.sn-spotlight__who strong { color: ${t('text')}; }
`,
    },
  },
  {
    id: 'logo-cloud',
    name: 'Client logo strip',
    category: 'Social proof',
    subcategory: 'Logos',
    description: 'A muted row of client or press logos under a short line such as "Trusted by".',
    tags: ['logos', 'clients', 'trusted by', 'press', 'as seen in'],
    archetypes: ['small-business-landing', 'portfolio'],
    regions: [
      {
        name: 'logos',
        empty: 'demo',
        demo: ['Harbour Hotel', 'Green Leaf Cafe', 'Miller & Sons', 'City Museum', 'Bloom Florist']
          .map((name) => `<span class="sn-logos__placeholder">${name.replace('&', '&amp;')}</span>`)
          .join('\n'),
      },
    ],
    parameters: [
      P.string('lead', 'Line above the logos', 'Trusted by local businesses', 'The sentence above the logos.'),
    ],
    hooks: hooks('css.layout', 'css.effect', 'css.interaction'),
    code: {
      html: `
<section class="sn-logos">
  <p class="sn-logos__lead">{{lead}}</p>
  <div class="sn-logos__row">
    {{region:logos}}
  </div>
</section>
`,
      css: `
.sn-logos { max-width: ${t('container')}; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; text-align: center; font-family: ${t('font-body')}; }
.sn-logos__lead { margin: 0 0 ${t('space-md')}; color: ${t('text-muted')}; font-size: 0.9rem; text-transform: uppercase; letter-spacing: 0.08em; }
.sn-logos__row { display: flex; flex-wrap: wrap; justify-content: center; align-items: center; gap: ${t('space-lg')} ${t('space-xl')}; }
.sn-logos__row img { max-height: 2.5rem; width: auto; filter: grayscale(1); opacity: 0.7; transition: filter 200ms, opacity 200ms; }
.sn-logos__row img:hover { filter: none; opacity: 1; }
.sn-logos__placeholder { font-weight: 700; font-size: 1.1rem; color: ${t('text-muted')}; }
@media (prefers-reduced-motion: reduce) { .sn-logos__row img { transition: none; } }
`,
    },
  },
  {
    id: 'stats-counter-row',
    name: 'Counting statistics',
    category: 'Statistics',
    subcategory: 'Counters',
    description: 'Three or four big numbers with labels that count up once when they scroll into view.',
    tags: ['statistics', 'numbers', 'counter', 'metrics', 'achievements'],
    archetypes: ['small-business-landing', 'portfolio'],
    required_scripts: ['observer-runtime'],
    parameters: [
      P.number('stat_1', 'First number', 1200, 'The first figure.', { group: 'Figures' }),
      P.string('label_1', 'First label', 'happy customers', 'What the first figure counts.', { group: 'Figures' }),
      P.number('stat_2', 'Second number', 15, 'The second figure.', { group: 'Figures' }),
      P.string('label_2', 'Second label', 'years in business', 'What the second figure counts.', { group: 'Figures' }),
      P.number('stat_3', 'Third number', 98, 'The third figure.', { group: 'Figures' }),
      P.string('label_3', 'Third label', 'per cent would recommend us', 'What the third figure counts.', {
        group: 'Figures',
      }),
      P.number('duration_ms', 'Count-up time (ms)', 1200, 'How long the count-up takes; 0 shows the numbers at once.', {
        group: 'Behaviour',
        min: 0,
        max: 5000,
        step: 100,
      }),
    ],
    hooks: hooks('css.layout', 'css.typography', 'dom.query', 'dom.manipulate', 'js.timer', 'data.math'),
    code: {
      html: `
<section class="sn-stats" data-duration="{{duration_ms}}">
  <dl class="sn-stats__list">
    <div><dt>{{label_1}}</dt><dd data-count="{{stat_1}}">{{stat_1}}</dd></div>
    <div><dt>{{label_2}}</dt><dd data-count="{{stat_2}}">{{stat_2}}</dd></div>
    <div><dt>{{label_3}}</dt><dd data-count="{{stat_3}}">{{stat_3}}</dd></div>
  </dl>
</section>
`,
      css: `
.sn-stats { background: ${t('surface-inverse')}; color: ${t('text-inverse')}; padding: ${t('space-xl')} ${t('space-md')}; font-family: ${t('font-body')}; }
.sn-stats__list { display: grid; grid-template-columns: repeat(auto-fit, minmax(12rem, 1fr)); gap: ${t('space-lg')}; max-width: ${t('container')}; margin: 0 auto; text-align: center; }
.sn-stats__list div { display: flex; flex-direction: column-reverse; }
.sn-stats__list dd { margin: 0; font-size: clamp(2.25rem, 3vw + 1rem, 3.5rem); font-weight: 800; font-variant-numeric: tabular-nums; }
.sn-stats__list dt { color: ${t('text-inverse')}; opacity: 0.85; }
`,
      js: `
(function () {
  const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  const format = new Intl.NumberFormat(document.documentElement.lang || undefined);
  const countUp = (element, duration) => {
    const target = Number(element.getAttribute('data-count'));
    if (!Number.isFinite(target) || duration <= 0 || reducedMotion) {
      element.textContent = format.format(target);
      return;
    }
    const start = performance.now();
    const step = (now) => {
      const progress = Math.min(1, (now - start) / duration);
      const eased = 1 - Math.pow(1 - progress, 3);
      element.textContent = format.format(Math.round(target * eased));
      if (progress < 1) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  };
  for (const block of document.querySelectorAll('.sn-stats')) {
    const duration = Number(block.getAttribute('data-duration')) || 0;
    const numbers = block.querySelectorAll('[data-count]');
    if (!('IntersectionObserver' in window)) continue;
    const observer = new IntersectionObserver((entries) => {
      if (!entries.some((entry) => entry.isIntersecting)) return;
      observer.disconnect();
      numbers.forEach((n) => countUp(n, duration));
    }, { threshold: 0.4 });
    observer.observe(block);
  }
})();
`,
    },
  },
  {
    id: 'stats-bar-chart',
    name: 'Bar chart of figures',
    category: 'Statistics',
    subcategory: 'Charts',
    description:
      'A responsive bar chart drawn with the bundled chart library, with the same figures in a table for screen readers.',
    tags: ['chart', 'bar chart', 'statistics', 'graph', 'data'],
    archetypes: ['small-business-landing', 'blog'],
    dependencies: ['chart.js'],
    parameters: [
      P.string('title', 'Chart title', 'Orders per quarter', 'The title above the chart.'),
      P.string('labels', 'Bar labels', 'Q1, Q2, Q3, Q4', "The bars' labels, separated by commas.", {
        group: 'Data',
        required: true,
      }),
      P.string('values', 'Bar values', '120, 180, 160, 240', "The bars' values, separated by commas, in label order.", {
        group: 'Data',
        required: true,
      }),
      P.color('bar_colour', 'Bar colour', '#0f766e', 'The colour of the bars.'),
      P.range('height_px', 'Chart height (px)', 320, 'The height of the drawing area.', {
        min: 200,
        max: 600,
        step: 20,
        mobile: 240,
      }),
    ],
    hooks: hooks('css.box', 'dom.query', 'dom.canvas', 'js.collection', 'js.error', 'a11y.label'),
    renders_no_visible_text: false,
    code: {
      html: `
<figure class="sn-chart" data-labels="{{labels}}" data-values="{{values}}" data-colour="{{bar_colour}}">
  <figcaption class="sn-chart__title">{{title}}</figcaption>
  <div class="sn-chart__canvas"><canvas role="img" aria-label="{{title}}"></canvas></div>
  <table class="sn-chart__table"><caption>{{title}}</caption><tbody></tbody></table>
</figure>
`,
      css: `
.sn-chart { max-width: 48rem; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; font-family: ${t('font-body')}; }
.sn-chart__title { font-weight: 700; margin-bottom: ${t('space-md')}; color: ${t('text')}; }
.sn-chart__canvas { position: relative; height: {{height_px}}px; }
.sn-chart__table { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); }
.sn-chart--table .sn-chart__canvas { display: none; }
.sn-chart--table .sn-chart__table { position: static; width: 100%; height: auto; overflow: visible; clip: auto; border-collapse: collapse; }
.sn-chart--table .sn-chart__table td { padding: ${t('space-xs')} ${t('space-sm')}; border-bottom: 1px solid ${t('border')}; }
`,
      js: `
(function () {
  const split = (text) => (text || '').split(',').map((part) => part.trim()).filter((part) => part.length > 0);
  // A chart that cannot be drawn leaves the table in view, which carries the same figures.
  const showTable = (figure) => {
    figure.classList.add('sn-chart--table');
  };
  for (const figure of document.querySelectorAll('.sn-chart')) {
    const labels = split(figure.getAttribute('data-labels'));
    const values = split(figure.getAttribute('data-values')).map(Number);
    const body = figure.querySelector('.sn-chart__table tbody');
    labels.forEach((label, i) => {
      const row = body.insertRow();
      row.insertCell().textContent = label;
      row.insertCell().textContent = Number.isFinite(values[i]) ? String(values[i]) : '';
    });
    const draw = () => {
      try {
        new window.Chart(figure.querySelector('canvas'), {
          type: 'bar',
          data: { labels, datasets: [{ label: figure.querySelector('.sn-chart__title').textContent, data: values, backgroundColor: figure.getAttribute('data-colour') }] },
          options: { responsive: true, maintainAspectRatio: false, plugins: { legend: { display: false } }, scales: { y: { beginAtZero: true } } },
        });
      } catch (error) {
        showTable(figure);
      }
    };
    // The library script may be written after this one; wait for the page to finish loading in that case.
    if (typeof window.Chart === 'function') draw();
    else window.addEventListener('load', () => (typeof window.Chart === 'function' ? draw() : showTable(figure)));
  }
})();
`,
    },
  },
  {
    id: 'skill-bars',
    name: 'Skill level bars',
    category: 'Statistics',
    subcategory: 'Progress',
    description: 'Labelled horizontal bars showing levels out of a hundred, for skills, goals or fundraising.',
    tags: ['skills', 'progress bar', 'levels', 'resume', 'portfolio'],
    archetypes: ['portfolio', 'personal-site'],
    parameters: [
      P.string('skill_1', 'First skill', 'Brand identity', "The first bar's label.", { group: 'Bars' }),
      P.range('level_1', 'First level', 90, "The first bar's length, out of 100.", {
        min: 0,
        max: 100,
        step: 5,
        group: 'Bars',
      }),
      P.string('skill_2', 'Second skill', 'Illustration', "The second bar's label.", { group: 'Bars' }),
      P.range('level_2', 'Second level', 75, "The second bar's length, out of 100.", {
        min: 0,
        max: 100,
        step: 5,
        group: 'Bars',
      }),
      P.string('skill_3', 'Third skill', 'Web design', "The third bar's label.", { group: 'Bars' }),
      P.range('level_3', 'Third level', 80, "The third bar's length, out of 100.", {
        min: 0,
        max: 100,
        step: 5,
        group: 'Bars',
      }),
      P.color('bar_colour', 'Bar colour', '#0f766e', 'The colour of the filled part.'),
    ],
    hooks: hooks('css.layout', 'css.box', 'css.color', 'a11y.role', 'a11y.label'),
    code: {
      html: `
<section class="sn-skills">
  <div class="sn-skills__row"><span id="{{id}}-s1">{{skill_1}}</span><div class="sn-skills__bar" role="meter" aria-labelledby="{{id}}-s1" aria-valuemin="0" aria-valuemax="100" aria-valuenow="{{level_1}}"><span style="width: {{level_1}}%"></span></div></div>
  <div class="sn-skills__row"><span id="{{id}}-s2">{{skill_2}}</span><div class="sn-skills__bar" role="meter" aria-labelledby="{{id}}-s2" aria-valuemin="0" aria-valuemax="100" aria-valuenow="{{level_2}}"><span style="width: {{level_2}}%"></span></div></div>
  <div class="sn-skills__row"><span id="{{id}}-s3">{{skill_3}}</span><div class="sn-skills__bar" role="meter" aria-labelledby="{{id}}-s3" aria-valuemin="0" aria-valuemax="100" aria-valuenow="{{level_3}}"><span style="width: {{level_3}}%"></span></div></div>
</section>
`,
      css: `
.sn-skills { max-width: 40rem; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-skills__row { display: grid; grid-template-columns: 10rem 1fr; align-items: center; gap: ${t('space-md')}; margin-bottom: ${t('space-md')}; }
.sn-skills__bar { height: 0.75rem; border-radius: 999px; background: ${t('surface-alt')}; overflow: hidden; }
.sn-skills__bar span { display: block; height: 100%; background: {{bar_colour}}; border-radius: inherit; }
@media (max-width: 30rem) { .sn-skills__row { grid-template-columns: 1fr; gap: ${t('space-xs')}; } }
`,
    },
  },
  {
    id: 'team-grid',
    name: 'Team grid',
    category: 'Team',
    subcategory: 'Grids',
    description: 'Portraits of the team with names and roles in a responsive grid.',
    tags: ['team', 'staff', 'about us', 'people', 'portraits'],
    archetypes: ['small-business-landing'],
    regions: [
      {
        name: 'members',
        empty: 'demo',
        demo: [
          member('Alex Morgan', 'Founder and head chef', PLACEHOLDER_PORTRAIT),
          member('Rui Costa', 'Pastry', PLACEHOLDER_PORTRAIT),
          member('Hannah Lee', 'Front of house', PLACEHOLDER_PORTRAIT),
          member('Omar Haddad', 'Deliveries', PLACEHOLDER_PORTRAIT),
        ].join('\n'),
      },
    ],
    parameters: [
      P.string('heading', 'Heading', 'Meet the team', 'The heading over the grid.'),
      P.textarea(
        'intro',
        'Introduction',
        'Four people, one kitchen, and a lot of flour.',
        'A sentence under the heading.',
      ),
    ],
    hooks: hooks('css.layout', 'css.box', 'css.responsive'),
    code: {
      html: `
<section class="sn-team">
  <h2>{{heading}}</h2>
  <p class="sn-team__intro">{{intro}}</p>
  <div class="sn-team__grid">
    {{region:members}}
  </div>
</section>
`,
      css: `
.sn-team { max-width: ${t('container')}; ${CENTRED} padding: ${t('space-xl')} ${t('space-md')}; text-align: center; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-team h2 { font-family: ${t('font-heading')}; margin: 0 0 ${t('space-sm')}; }
.sn-team__intro { color: ${t('text-muted')}; margin: 0 0 ${t('space-lg')}; }
.sn-team__grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(12rem, 1fr)); gap: ${t('space-lg')}; }
.sn-team__member img { width: 100%; aspect-ratio: 1; object-fit: cover; border-radius: ${t('radius-lg')}; background: ${t('surface-alt')}; }
.sn-team__member h3 { margin: ${t('space-sm')} 0 0; font-size: 1.1rem; }
.sn-team__member p { margin: 0; color: ${t('text-muted')}; }
`,
    },
  },
  {
    id: 'team-member-card',
    name: 'Team member with links',
    category: 'Team',
    subcategory: 'Profiles',
    description: "One person's photo, name, role, short bio and links to email and a professional profile.",
    tags: ['team', 'profile', 'bio', 'about me', 'contact'],
    archetypes: ['personal-site', 'portfolio', 'small-business-landing'],
    parameters: [
      P.asset('photo', 'Photo', 'assets/images/portrait.jpg', 'A portrait, ideally square.'),
      P.string('person', 'Name', 'Lena Novak', "The person's name.", { required: true }),
      P.string('role', 'Role', 'Designer and illustrator', 'Their role.'),
      P.textarea(
        'bio',
        'Short bio',
        'I design brands and websites for independent shops, cafes and makers across the north of England.',
        'Two or three sentences.',
      ),
      P.string('email', 'Email address', 'hello@example.com', 'Where the email link writes to.', { group: 'Links' }),
      P.url('profile_url', 'Profile link', 'https://example.com/lena', 'A professional profile or portfolio.'),
      P.string('profile_label', 'Profile link text', 'Portfolio', 'What the profile link says.', { group: 'Links' }),
    ],
    hooks: hooks('css.layout', 'css.box', 'a11y.label'),
    code: {
      html: `
<article class="sn-member">
  <img class="sn-member__photo" src="{{photo}}" alt="" width="240" height="240">
  <div>
    <h3 class="sn-member__name">{{person}}</h3>
    <p class="sn-member__role">{{role}}</p>
    <p>{{bio}}</p>
    <p class="sn-member__links">
      <a href="mailto:{{email}}">Email {{person}}</a>
      <a href="{{profile_url}}" rel="me">{{profile_label}}</a>
    </p>
  </div>
</article>
`,
      css: `
.sn-member { display: grid; grid-template-columns: 10rem 1fr; gap: ${t('space-lg')}; align-items: start; max-width: 44rem; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-member__photo { width: 10rem; height: 10rem; border-radius: 50%; object-fit: cover; background: ${t('surface-alt')}; }
.sn-member__name { margin: 0; font-size: 1.4rem; font-family: ${t('font-heading')}; }
.sn-member__role { margin: 0 0 ${t('space-sm')}; color: ${t('brand-primary')}; font-weight: 600; }
.sn-member__links { display: flex; flex-wrap: wrap; gap: ${t('space-md')}; }
.sn-member__links a { color: ${t('brand-primary')}; }
.sn-member__links a:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
@media (max-width: 34rem) { .sn-member { grid-template-columns: 1fr; justify-items: center; text-align: center; } .sn-member__links { justify-content: center; } }
`,
    },
  },
];
