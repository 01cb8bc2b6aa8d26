import { P, hooks, t, CENTRED } from '../lib.mjs';

const cardCss = `
.sn-card { display: flex; flex-direction: column; max-width: 22rem; border: 1px solid ${t('border')}; border-radius: ${t('radius-lg')}; overflow: hidden; background: ${t('surface')}; color: ${t('text')}; font-family: ${t('font-body')}; }
.sn-card__image { display: block; width: 100%; aspect-ratio: 16 / 9; object-fit: cover; background: ${t('surface-alt')}; }
.sn-card__body { display: flex; flex-direction: column; gap: ${t('space-sm')}; flex: 1; }
.sn-card__title { margin: 0; font-size: 1.2rem; font-family: ${t('font-heading')}; }
.sn-card__text { margin: 0; color: ${t('text-muted')}; line-height: 1.6; flex: 1; }
.sn-card__link { color: ${t('brand-primary')}; font-weight: 600; }
.sn-card__link:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
`;

const post = (title, date, iso, excerpt) => `<article class="sn-posts__item">
  <h3><a href="#">${title}</a></h3>
  <p class="sn-posts__meta"><time datetime="${iso}">${date}</time></p>
  <p>${excerpt}</p>
</article>`;

export default [
  {
    id: 'card-basic',
    name: 'Card with image',
    category: 'Cards',
    subcategory: 'Basic',
    description:
      'An image, title, short text and a "read more" link in a rounded card; the whole card stays one link target.',
    tags: ['card', 'teaser', 'image card', 'article', 'product'],
    archetypes: ['small-business-landing', 'portfolio', 'blog', 'personal-site'],
    scope: { properties: ['padding'] },
    parameters: [
      P.asset('image', 'Image', 'assets/images/card.jpg', 'The picture at the top of the card.'),
      P.string(
        'image_alt',
        'Image description',
        '',
        'What the picture shows; leave empty when the title already says it.',
        { group: 'Accessibility' },
      ),
      P.string('title', 'Title', 'Spring garden workshop', "The card's heading.", { required: true }),
      P.textarea(
        'text',
        'Text',
        'Two hours of planting, potting and advice, with tea and cake. All tools provided.',
        'A sentence or two.',
      ),
      P.string('link_label', 'Link text', 'Book a place', 'The text of the link at the foot of the card.'),
      P.url('link_url', 'Link', '#workshops', 'Where the card leads.'),
    ],
    hooks: hooks('css.layout', 'css.box', 'css.typography'),
    code: {
      html: `
<article class="sn-card">
  <img class="sn-card__image" src="{{image}}" alt="{{image_alt}}" width="640" height="360" loading="lazy">
  <div class="sn-card__body">
    <h3 class="sn-card__title">{{title}}</h3>
    <p class="sn-card__text">{{text}}</p>
    <a class="sn-card__link" href="{{link_url}}">{{link_label}}<span class="sn-card__sr"> about {{title}}</span></a>
  </div>
</article>
`,
      css: `${cardCss}
.sn-card__body { padding: var(--mx-inh-padding, ${t('space-md')} ${t('space-lg')} ${t('space-lg')}); }
.sn-card__sr { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); white-space: nowrap; }
`,
    },
  },
  {
    id: 'card-horizontal',
    name: 'Horizontal card',
    category: 'Cards',
    subcategory: 'Media',
    description: 'A wide card with the image on the left and text on the right, stacking on narrow screens.',
    tags: ['card', 'media object', 'horizontal', 'listing'],
    archetypes: ['blog', 'small-business-landing'],
    substitutable_for: ['card-basic'],
    parameters: [
      P.asset('image', 'Image', 'assets/images/card-wide.jpg', 'The picture on the left.'),
      P.string('title', 'Title', 'Two-bedroom cottage, sleeps four', "The card's heading.", { required: true }),
      P.textarea(
        'text',
        'Text',
        'Stone cottage with a wood burner and a garden that backs onto the river path.',
        'A sentence or two.',
      ),
      P.string('meta', 'Detail line', 'From \u00a3120 a night', 'A short detail such as a price or date.'),
      P.url('link_url', 'Link', '#cottage', 'Where the title leads.'),
    ],
    hooks: hooks('css.layout', 'css.box', 'css.responsive'),
    code: {
      html: `
<article class="sn-hcard">
  <img class="sn-hcard__image" src="{{image}}" alt="" width="480" height="360" loading="lazy">
  <div class="sn-hcard__body">
    <h3 class="sn-hcard__title"><a href="{{link_url}}">{{title}}</a></h3>
    <p>{{text}}</p>
    <p class="sn-hcard__meta">{{meta}}</p>
  </div>
</article>
`,
      css: `
.sn-hcard { display: grid; grid-template-columns: 14rem 1fr; max-width: 48rem; border: 1px solid ${t('border')}; border-radius: ${t('radius-md')}; overflow: hidden; background: ${t('surface')}; color: ${t('text')}; font-family: ${t('font-body')}; position: relative; }
.sn-hcard__image { width: 100%; height: 100%; object-fit: cover; background: ${t('surface-alt')}; }
.sn-hcard__body { padding: ${t('space-md')} ${t('space-lg')}; }
.sn-hcard__title { margin: 0 0 ${t('space-sm')}; font-size: 1.2rem; }
.sn-hcard__title a { color: inherit; text-decoration: none; }
.sn-hcard__title a::after { content: ""; position: absolute; inset: 0; }
.sn-hcard:focus-within { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
.sn-hcard__body p { margin: 0 0 ${t('space-sm')}; color: ${t('text-muted')}; }
.sn-hcard__meta { font-weight: 700; color: ${t('text')}; }
@media (max-width: 34rem) { .sn-hcard { grid-template-columns: 1fr; } .sn-hcard__image { aspect-ratio: 16 / 9; } }
`,
    },
  },
  {
    id: 'service-cards',
    name: 'Service cards',
    category: 'Cards',
    subcategory: 'Services',
    description: 'Three service cards, each with a line icon, a title and a starting price.',
    tags: ['services', 'cards', 'offer', 'what we do'],
    archetypes: ['small-business-landing'],
    parameters: [
      P.string('service_1', 'First service', 'Boiler servicing', "The first card's title.", { group: 'Services' }),
      P.string('price_1', 'First price', 'from \u00a375', "The first card's price line.", { group: 'Services' }),
      P.string('service_2', 'Second service', 'Emergency repairs', "The second card's title.", { group: 'Services' }),
      P.string('price_2', 'Second price', 'call-out \u00a390', "The second card's price line.", { group: 'Services' }),
      P.string('service_3', 'Third service', 'Bathroom fitting', "The third card's title.", { group: 'Services' }),
      P.string('price_3', 'Third price', 'quoted on visit', "The third card's price line.", { group: 'Services' }),
    ],
    hooks: hooks('css.layout', 'css.box', 'css.interaction'),
    code: {
      html: `
<section class="sn-services">
  <article class="sn-services__card"><svg viewBox="0 0 24 24" width="28" height="28" aria-hidden="true"><path d="M12 2v6M5 9h14l-2 11H7z" fill="none" stroke="currentColor" stroke-width="2"/></svg><h3>{{service_1}}</h3><p>{{price_1}}</p></article>
  <article class="sn-services__card"><svg viewBox="0 0 24 24" width="28" height="28" aria-hidden="true"><path d="M13 2L4 14h7l-1 8 9-12h-7z" fill="none" stroke="currentColor" stroke-width="2"/></svg><h3>{{service_2}}</h3><p>{{price_2}}</p></article>
  <article class="sn-services__card"><svg viewBox="0 0 24 24" width="28" height="28" aria-hidden="true"><path d="M4 12h16v4a4 4 0 0 1-4 4H8a4 4 0 0 1-4-4zM6 12V5a2 2 0 0 1 4 0" fill="none" stroke="currentColor" stroke-width="2"/></svg><h3>{{service_3}}</h3><p>{{price_3}}</p></article>
</section>
`,
      css: `
.sn-services { display: grid; grid-template-columns: repeat(auto-fit, minmax(15rem, 1fr)); gap: ${t('space-md')}; max-width: ${t('container')}; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-services__card { padding: ${t('space-lg')}; border-radius: ${t('radius-lg')}; background: ${t('surface-alt')}; border: 1px solid transparent; transition: border-color 150ms; }
.sn-services__card:hover { border-color: ${t('brand-primary')}; }
.sn-services__card svg { color: ${t('brand-primary')}; }
.sn-services__card h3 { margin: ${t('space-sm')} 0 ${t('space-xs')}; }
.sn-services__card p { margin: 0; color: ${t('text-muted')}; }
`,
    },
  },
  {
    id: 'blog-post-list',
    name: 'Latest posts list',
    category: 'Blog',
    subcategory: 'Lists',
    description: 'A list of recent articles with title, date and a one-line excerpt, for a blog index or a home page.',
    tags: ['blog', 'posts', 'articles', 'news', 'latest'],
    archetypes: ['blog', 'personal-site'],
    regions: [
      {
        name: 'posts',
        empty: 'demo',
        demo: [
          post(
            'Five things I learnt opening a shop',
            '3 March 2026',
            '2026-03-03',
            'Mostly about shelving, and why the till goes by the door.',
          ),
          post(
            'Sourdough for the impatient',
            '14 February 2026',
            '2026-02-14',
            'A same-day loaf that still tastes like the real thing.',
          ),
          post('Our winter opening hours', '2 January 2026', '2026-01-02', 'Shorter days, same bread.'),
        ].join('\n'),
      },
    ],
    parameters: [
      P.string('heading', 'Heading', 'From the blog', 'The heading over the list.'),
      P.url('all_url', 'All posts link', 'blog.html', 'The page listing every post.'),
    ],
    hooks: hooks('css.layout', 'css.typography'),
    code: {
      html: `
<section class="sn-posts">
  <h2>{{heading}}</h2>
  {{region:posts}}
  <p class="sn-posts__all"><a href="{{all_url}}">All posts</a></p>
</section>
`,
      css: `
.sn-posts { max-width: 44rem; ${CENTRED} padding: ${t('space-xl')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-posts h2 { font-family: ${t('font-heading')}; margin: 0 0 ${t('space-lg')}; }
.sn-posts__item { padding: ${t('space-md')} 0; border-bottom: 1px solid ${t('border')}; }
.sn-posts__item h3 { margin: 0; font-size: 1.25rem; }
.sn-posts__item a, .sn-posts__all a { color: ${t('text')}; }
.sn-posts__item a:hover { color: ${t('brand-primary')}; }
.sn-posts__meta { margin: ${t('space-xs')} 0; font-size: 0.85rem; color: ${t('text-muted')}; }
.sn-posts__item p:last-child { margin: 0; color: ${t('text-muted')}; }
.sn-posts__all { margin-top: ${t('space-md')}; font-weight: 600; }
`,
    },
  },
  {
    id: 'blog-article-header',
    name: 'Article header with reading time',
    category: 'Blog',
    subcategory: 'Articles',
    description: 'Title, author, date and an estimated reading time worked out from the article that follows.',
    tags: ['blog', 'article', 'byline', 'reading time', 'post header'],
    archetypes: ['blog', 'personal-site'],
    parameters: [
      P.string('title', 'Title', 'How we choose our flour', "The article's title.", { required: true }),
      P.string('author', 'Author', 'Alex Morgan', 'Who wrote it.'),
      P.string('date', 'Date', '2026-03-03', 'The publication date, written as year-month-day.', { required: true }),
      P.string(
        'article_selector',
        'Article to measure',
        'main article',
        'A CSS selector for the element holding the article text.',
        { group: 'Behaviour' },
      ),
      P.number('words_per_minute', 'Reading speed', 220, 'Words read per minute, for the estimate.', {
        group: 'Behaviour',
        min: 100,
        max: 400,
      }),
    ],
    hooks: hooks('css.typography', 'dom.query', 'data.date', 'data.math', 'js.collection'),
    code: {
      html: `
<header class="sn-article-head" data-article="{{article_selector}}" data-wpm="{{words_per_minute}}">
  <h1>{{title}}</h1>
  <p class="sn-article-head__meta">By {{author}} &middot; <time datetime="{{date}}">{{date}}</time><span class="sn-article-head__reading"></span></p>
</header>
`,
      css: `
.sn-article-head { max-width: 44rem; ${CENTRED} padding: ${t('space-xl')} ${t('space-md')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-article-head h1 { font-family: ${t('font-heading')}; font-size: clamp(2rem, 3vw + 1rem, 3rem); line-height: 1.15; margin: 0 0 ${t('space-sm')}; }
.sn-article-head__meta { color: ${t('text-muted')}; margin: 0; }
`,
      js: `
(function () {
  for (const header of document.querySelectorAll('.sn-article-head')) {
    const time = header.querySelector('time');
    const date = new Date(time.getAttribute('datetime') + 'T12:00:00');
    if (!Number.isNaN(date.getTime())) {
      time.textContent = date.toLocaleDateString(document.documentElement.lang || undefined, { year: 'numeric', month: 'long', day: 'numeric' });
    }
    let article = null;
    try {
      article = document.querySelector(header.getAttribute('data-article'));
    } catch (error) {
      article = null;
    }
    if (!article) continue;
    const words = article.textContent.split(/\\s+/).filter((word) => word.length > 0).length;
    const perMinute = Number(header.getAttribute('data-wpm')) || 220;
    const minutes = Math.max(1, Math.round(words / perMinute));
    header.querySelector('.sn-article-head__reading').textContent = ' \\u00b7 ' + minutes + ' min read';
  }
})();
`,
    },
  },
  {
    id: 'price-list-menu',
    name: 'Menu or price list',
    category: 'Content',
    subcategory: 'Price lists',
    description:
      'Dishes or services with a dotted leader to the price, grouped under a heading; suits cafes, salons and garages.',
    tags: ['menu', 'price list', 'restaurant', 'salon', 'services'],
    archetypes: ['small-business-landing'],
    regions: [
      {
        name: 'items',
        empty: 'demo',
        demo: [
          ['Flat white', 'Double shot, whole or oat milk', '3.20'],
          ['Cardamom bun', 'Baked every morning', '2.80'],
          ['Soup of the day', 'With sourdough and butter', '6.50'],
        ]
          .map(([n, d, p]) => `<div class="sn-menu__item"><dt>${n}<span>${d}</span></dt><dd>${p}</dd></div>`)
          .join('\n'),
      },
    ],
    parameters: [
      P.string('heading', 'Heading', 'Coffee and cake', 'The heading of this part of the menu.'),
      P.string('currency', 'Currency sign', '\u00a3', 'The sign written before the prices.'),
    ],
    hooks: hooks('css.layout', 'css.pseudo', 'css.typography'),
    code: {
      html: `
<section class="sn-menu">
  <h2>{{heading}}</h2>
  <dl class="sn-menu__list">
    {{region:items}}
  </dl>
</section>
`,
      css: `
.sn-menu { max-width: 36rem; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-menu h2 { font-family: ${t('font-heading')}; text-align: center; margin: 0 0 ${t('space-md')}; }
.sn-menu__list { margin: 0; }
.sn-menu__item { display: flex; align-items: baseline; gap: ${t('space-sm')}; padding: ${t('space-sm')} 0; }
.sn-menu__item dt { font-weight: 600; }
.sn-menu__item dt span { display: block; font-weight: 400; font-size: 0.9rem; color: ${t('text-muted')}; }
.sn-menu__item::after { content: ""; order: 1; flex: 1; border-bottom: 2px dotted ${t('border')}; align-self: center; }
.sn-menu__item dd { order: 2; margin: 0; font-variant-numeric: tabular-nums; }
.sn-menu__item dd::before { content: "{{currency}}"; }
`,
    },
  },
  {
    id: 'opening-hours',
    name: 'Opening hours with open-now badge',
    category: 'Business info',
    subcategory: 'Hours',
    description:
      'The week\'s opening hours from a small data file, with today highlighted and an "Open now" or "Closed" badge.',
    tags: ['opening hours', 'hours', 'open now', 'shop', 'times'],
    archetypes: ['small-business-landing'],
    parameters: [
      P.string('heading', 'Heading', 'Opening hours', 'The heading over the table.'),
      P.string('note', 'Note', 'Closed on bank holidays.', 'A line under the table.'),
      P.string('saturday_open', 'Saturday opening', '09:00', 'When the shop opens on Saturdays, as hours:minutes.', {
        group: 'Hours',
      }),
      P.string('saturday_close', 'Saturday closing', '16:00', 'When the shop closes on Saturdays, as hours:minutes.', {
        group: 'Hours',
      }),
    ],
    hooks: hooks(
      'css.layout',
      'css.selector',
      'dom.manipulate',
      'net.fetch',
      'js.promise',
      'js.error',
      'data.json',
      'data.date',
      'a11y.live',
    ),
    code: {
      html: `
<section class="sn-hours" data-file="opening-hours.json">
  <h2>{{heading}} <span class="sn-hours__badge" role="status"></span></h2>
  <table class="sn-hours__table">
    <tbody></tbody>
  </table>
  <p class="sn-hours__note">{{note}}</p>
</section>
`,
      css: `
.sn-hours { max-width: 28rem; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-hours h2 { display: flex; align-items: center; gap: ${t('space-sm')}; font-family: ${t('font-heading')}; margin: 0 0 ${t('space-md')}; }
.sn-hours__badge { font-size: 0.8rem; padding: 0.15rem 0.6rem; border-radius: 999px; font-family: ${t('font-body')}; }
.sn-hours__badge:empty { display: none; }
.sn-hours__badge[data-open="true"] { background: ${t('success')}; color: #ffffff; }
.sn-hours__badge[data-open="false"] { background: ${t('surface-alt')}; color: ${t('text-muted')}; }
.sn-hours__table { width: 100%; border-collapse: collapse; }
.sn-hours__table th, .sn-hours__table td { padding: ${t('space-xs')} 0; text-align: left; border-bottom: 1px solid ${t('border')}; }
.sn-hours__table td { text-align: right; font-variant-numeric: tabular-nums; }
.sn-hours__table tr[aria-current="date"] { font-weight: 700; color: ${t('brand-primary')}; }
.sn-hours__note { color: ${t('text-muted')}; font-size: 0.9rem; }
`,
      js: `
(function () {
  const names = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
  const minutes = (text) => {
    const parts = /^(\\d{1,2}):(\\d{2})$/.exec(text || '');
    return parts ? Number(parts[1]) * 60 + Number(parts[2]) : null;
  };
  for (const block of document.querySelectorAll('.sn-hours[data-file]')) {
    fetch(block.getAttribute('data-file'))
      .then((response) => (response.ok ? response.json() : Promise.reject(new Error(response.statusText))))
      .then((hours) => {
        const now = new Date();
        const body = block.querySelector('tbody');
        body.textContent = '';
        let openNow = false;
        // The week as most shops print it: Monday first.
        [1, 2, 3, 4, 5, 6, 0].forEach((day) => {
          const name = names[day];
          const slot = hours[name.toLowerCase()];
          const row = body.insertRow();
          const head = document.createElement('th');
          head.scope = 'row';
          head.textContent = name;
          row.append(head);
          row.insertCell().textContent = slot ? slot.open + ' \\u2013 ' + slot.close : 'Closed';
          if (day === now.getDay()) {
            row.setAttribute('aria-current', 'date');
            const open = slot ? minutes(slot.open) : null;
            const close = slot ? minutes(slot.close) : null;
            const current = now.getHours() * 60 + now.getMinutes();
            openNow = open !== null && close !== null && current >= open && current < close;
          }
        });
        const badge = block.querySelector('.sn-hours__badge');
        badge.setAttribute('data-open', openNow ? 'true' : 'false');
        badge.textContent = openNow ? 'Open now' : 'Closed now';
      })
      .catch(() => {
        block.querySelector('tbody').innerHTML = '<tr><td>Opening hours are not available right now.</td></tr>';
      });
  }
})();
`,
      data: `
{
  "monday": { "open": "08:00", "close": "17:30" },
  "tuesday": { "open": "08:00", "close": "17:30" },
  "wednesday": { "open": "08:00", "close": "17:30" },
  "thursday": { "open": "08:00", "close": "19:00" },
  "friday": { "open": "08:00", "close": "19:00" },
  "saturday": { "open": "{{saturday_open}}", "close": "{{saturday_close}}" },
  "sunday": null
}
`,
    },
  },
];
