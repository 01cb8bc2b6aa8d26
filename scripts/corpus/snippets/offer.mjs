import { P, hooks, t, CENTRED } from '../lib.mjs';

const icon = (path) =>
  `<svg class="sn-features__icon" viewBox="0 0 24 24" width="32" height="32" aria-hidden="true" focusable="false"><path d="${path}" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></svg>`;

const featureItemsDemo = `<article class="sn-features__item">
  ${icon('M12 3v18M3 12h18')}
  <h3>Same-week start</h3>
  <p>Tell us on Monday, see the first draft by Friday.</p>
</article>
<article class="sn-features__item">
  ${icon('M5 12l5 5L20 7')}
  <h3>Fixed prices</h3>
  <p>One quote, agreed up front, with no hourly surprises.</p>
</article>
<article class="sn-features__item">
  ${icon('M12 8v4l3 3M12 21a9 9 0 1 1 0-18 9 9 0 0 1 0 18z')}
  <h3>Local support</h3>
  <p>A real person on the phone during business hours.</p>
</article>`;

const tier = (key, name, price, features) => [
  P.string(`${key}_name`, `${name} plan name`, name, `The name of the ${name.toLowerCase()} plan.`, {
    group: `${name} plan`,
  }),
  P.string(
    `${key}_price`,
    `${name} plan price`,
    price,
    `The price of the ${name.toLowerCase()} plan, without the currency sign.`,
    { group: `${name} plan` },
  ),
  P.textarea(`${key}_features`, `${name} plan features`, features, 'One feature per line.', { group: `${name} plan` }),
];

const tierCard = (key) => `
  <article class="sn-pricing__tier" data-tier="${key}">
    <h3 class="sn-pricing__name">{{${key}_name}}</h3>
    <p class="sn-pricing__price"><span class="sn-pricing__currency">{{currency}}</span>{{${key}_price}}<span class="sn-pricing__period">/{{period}}</span></p>
    <p class="sn-pricing__features">{{${key}_features}}</p>
    <a class="sn-pricing__cta" href="{{cta_url}}">{{cta_label}}</a>
  </article>`;

export default [
  {
    id: 'feature-grid-icons',
    name: 'Feature grid with icons',
    category: 'Features',
    subcategory: 'Grids',
    description:
      'A heading and a grid of short feature blurbs, each with a line icon; the spacing follows the section around it.',
    tags: ['features', 'benefits', 'grid', 'icons', 'services'],
    archetypes: ['small-business-landing', 'portfolio'],
    scope: { properties: ['gap'] },
    regions: [{ name: 'items', empty: 'demo', demo: featureItemsDemo }],
    parameters: [
      P.string('heading', 'Heading', 'Why local businesses choose us', 'The heading over the grid.'),
      P.textarea(
        'intro',
        'Introduction',
        'Small team, clear prices and work you can see every week.',
        'A sentence under the heading.',
      ),
      P.number('columns', 'Columns', 3, 'How many blurbs sit side by side on wide screens.', {
        group: 'Layout',
        min: 1,
        max: 4,
        step: 1,
        mobile: 1,
      }),
    ],
    hooks: hooks('css.token', 'css.layout', 'css.typography', 'css.responsive'),
    code: {
      html: `
<section class="sn-features">
  <header class="sn-features__header">
    <h2>{{heading}}</h2>
    <p>{{intro}}</p>
  </header>
  <div class="sn-features__grid">
    {{region:items}}
  </div>
</section>
`,
      css: `
.sn-features { max-width: ${t('container')}; ${CENTRED} padding: ${t('space-xl')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-features__header { max-width: 40rem; margin: 0 auto ${t('space-lg')}; text-align: center; }
.sn-features__header h2 { font-family: ${t('font-heading')}; font-size: clamp(1.6rem, 2vw + 1rem, 2.4rem); margin: 0 0 ${t('space-sm')}; }
.sn-features__header p { color: ${t('text-muted')}; margin: 0; }
.sn-features__grid {
  display: grid;
  grid-template-columns: repeat({{columns}}, minmax(0, 1fr));
  gap: var(--mx-inh-gap, ${t('space-lg')});
}
.sn-features__item { padding: ${t('space-md')}; }
.sn-features__item h3 { margin: ${t('space-sm')} 0; font-size: 1.15rem; }
.sn-features__item p { margin: 0; color: ${t('text-muted')}; line-height: 1.6; }
.sn-features__icon { color: ${t('brand-primary')}; }
@media (max-width: 40rem) {
  .sn-features__grid { grid-template-columns: 1fr; }
}
`,
    },
  },
  {
    id: 'feature-highlight-row',
    name: 'Feature row with image',
    category: 'Features',
    subcategory: 'Rows',
    description:
      'One feature told at length beside a picture; place several and flip every other one for a zig-zag page.',
    tags: ['feature', 'image and text', 'zig zag', 'alternating', 'about'],
    archetypes: ['small-business-landing', 'portfolio', 'personal-site'],
    parameters: [
      P.string('kicker', 'Label', 'Step 1', 'A short label above the title.'),
      P.string('title', 'Title', 'We visit your shop first', "The feature's heading.", { required: true }),
      P.textarea(
        'body',
        'Text',
        'Before we design anything we spend an hour where your customers are, so the site speaks the way your counter does.',
        'The paragraph beside the picture.',
      ),
      P.asset('image', 'Picture', 'assets/images/feature.jpg', 'The picture beside the text.'),
      P.string(
        'image_alt',
        'Picture description',
        'A designer taking notes in a flower shop',
        'What the picture shows.',
        { group: 'Accessibility' },
      ),
      P.boolean('flip', 'Picture on the left', false, 'Put the picture before the text on wide screens.'),
    ],
    hooks: hooks('css.layout', 'css.selector', 'css.responsive'),
    code: {
      html: `
<section class="sn-feature-row" data-flip="{{flip}}">
  <div class="sn-feature-row__text">
    <p class="sn-feature-row__kicker">{{kicker}}</p>
    <h2 class="sn-feature-row__title">{{title}}</h2>
    <p>{{body}}</p>
  </div>
  <img class="sn-feature-row__image" src="{{image}}" alt="{{image_alt}}" loading="lazy" width="800" height="600">
</section>
`,
      css: `
.sn-feature-row { display: grid; grid-template-columns: 1fr 1fr; gap: ${t('space-xl')}; align-items: center; max-width: ${t('container')}; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-feature-row[data-flip="true"] .sn-feature-row__image { order: -1; }
.sn-feature-row__kicker { margin: 0; color: ${t('brand-primary')}; font-weight: 700; }
.sn-feature-row__title { font-family: ${t('font-heading')}; font-size: 1.8rem; margin: ${t('space-xs')} 0 ${t('space-md')}; }
.sn-feature-row__text p { line-height: 1.7; color: ${t('text-muted')}; }
.sn-feature-row__image { width: 100%; height: auto; border-radius: ${t('radius-md')}; }
@media (max-width: 48rem) {
  .sn-feature-row { grid-template-columns: 1fr; gap: ${t('space-md')}; }
  .sn-feature-row[data-flip="true"] .sn-feature-row__image { order: 0; }
}
`,
    },
  },
  {
    id: 'feature-checklist',
    name: 'Benefit checklist',
    category: 'Features',
    subcategory: 'Lists',
    description: 'Up to six short benefits with tick marks in two columns; empty lines are left out.',
    tags: ['checklist', 'benefits', 'list', 'ticks', 'what you get'],
    archetypes: ['small-business-landing', 'personal-site'],
    parameters: [
      P.string('heading', 'Heading', 'Every plan includes', 'The heading over the list.'),
      P.string('item_1', 'First benefit', 'Free delivery within ten miles', 'One benefit; leave empty to hide.'),
      P.string('item_2', 'Second benefit', 'Thirty-day returns', 'One benefit; leave empty to hide.'),
      P.string('item_3', 'Third benefit', 'Set-up visit included', 'One benefit; leave empty to hide.'),
      P.string('item_4', 'Fourth benefit', 'Phone support seven days a week', 'One benefit; leave empty to hide.'),
      P.string('item_5', 'Fifth benefit', '', 'One benefit; leave empty to hide.'),
      P.string('item_6', 'Sixth benefit', '', 'One benefit; leave empty to hide.'),
    ],
    hooks: hooks('css.layout', 'css.pseudo', 'css.responsive'),
    code: {
      html: `
<section class="sn-checklist">
  <h2>{{heading}}</h2>
  <ul>
    <li>{{item_1}}</li>
    <li>{{item_2}}</li>
    <li>{{item_3}}</li>
    <li>{{item_4}}</li>
    <li>{{item_5}}</li>
    <li>{{item_6}}</li>
  </ul>
</section>
`,
      css: `
.sn-checklist { max-width: 48rem; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-checklist h2 { font-family: ${t('font-heading')}; margin: 0 0 ${t('space-md')}; }
.sn-checklist ul { columns: 2 16rem; column-gap: ${t('space-lg')}; margin: 0; padding: 0; list-style: none; }
.sn-checklist li { break-inside: avoid; position: relative; padding: ${t('space-xs')} 0 ${t('space-xs')} 2rem; line-height: 1.5; }
.sn-checklist li:empty { display: none; }
.sn-checklist li::before {
  content: "";
  position: absolute;
  left: 0.2rem;
  top: 0.55rem;
  width: 0.9rem;
  height: 0.45rem;
  border-left: 3px solid ${t('success')};
  border-bottom: 3px solid ${t('success')};
  transform: rotate(-45deg);
}
`,
    },
  },
  {
    id: 'pricing-three-tiers',
    name: 'Three pricing plans',
    category: 'Pricing',
    subcategory: 'Cards',
    description:
      'Three plan cards side by side with price, features and a button; one plan can be marked as the favourite.',
    tags: ['pricing', 'plans', 'tiers', 'subscription', 'packages'],
    archetypes: ['small-business-landing'],
    parameters: [
      P.string('heading', 'Heading', 'Simple, honest prices', 'The heading over the plans.'),
      P.string('currency', 'Currency sign', '\u00a3', 'The sign written before every price.', { group: 'Prices' }),
      P.string('period', 'Billing period', 'month', 'What one price pays for, such as month or visit.', {
        group: 'Prices',
      }),
      ...tier('basic', 'Starter', '19', 'One-page website\nYour own domain\nEmail support'),
      ...tier(
        'standard',
        'Business',
        '49',
        'Up to ten pages\nContact and booking forms\nMonthly report\nPhone support',
      ),
      ...tier('premium', 'Shop', '99', 'Everything in Business\nOnline shop with 200 products\nPriority support'),
      P.enum('favourite', 'Favourite plan', 'standard', 'The plan shown raised with a "Most popular" badge.', {
        options: ['none', 'basic', 'standard', 'premium'],
        group: 'Layout',
      }),
      P.string('cta_label', 'Button text', 'Choose this plan', "The text of every plan's button."),
      P.url('cta_url', 'Button link', '#contact', 'Where the plan buttons lead.'),
    ],
    hooks: hooks('css.layout', 'css.box', 'css.selector', 'css.pseudo', 'css.responsive'),
    code: {
      html: `
<section class="sn-pricing" data-favourite="{{favourite}}">
  <h2 class="sn-pricing__heading">{{heading}}</h2>
  <div class="sn-pricing__tiers">${tierCard('basic')}${tierCard('standard')}${tierCard('premium')}
  </div>
</section>
`,
      css: `
.sn-pricing { max-width: ${t('container')}; ${CENTRED} padding: ${t('space-xl')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-pricing__heading { text-align: center; font-family: ${t('font-heading')}; margin: 0 0 ${t('space-lg')}; }
.sn-pricing__tiers { display: grid; grid-template-columns: repeat(3, minmax(0, 1fr)); gap: ${t('space-lg')}; align-items: start; }
.sn-pricing__tier { position: relative; padding: ${t('space-lg')}; border: 1px solid ${t('border')}; border-radius: ${t('radius-lg')}; background: ${t('surface')}; }
.sn-pricing[data-favourite="basic"] [data-tier="basic"],
.sn-pricing[data-favourite="standard"] [data-tier="standard"],
.sn-pricing[data-favourite="premium"] [data-tier="premium"] { border: 2px solid ${t('brand-primary')}; box-shadow: ${t('shadow-md')}; }
.sn-pricing[data-favourite="basic"] [data-tier="basic"]::before,
.sn-pricing[data-favourite="standard"] [data-tier="standard"]::before,
.sn-pricing[data-favourite="premium"] [data-tier="premium"]::before {
  content: "Most popular";
  position: absolute;
  top: -0.8rem;
  left: ${t('space-lg')};
  padding: 0.1rem 0.6rem;
  border-radius: 999px;
  background: ${t('brand-primary')};
  color: ${t('brand-primary-contrast')};
  font-size: 0.8rem;
  font-weight: 700;
}
.sn-pricing__name { margin: 0; font-size: 1.2rem; }
.sn-pricing__price { font-size: 2.5rem; font-weight: 800; margin: ${t('space-sm')} 0; }
.sn-pricing__currency { font-size: 1.4rem; vertical-align: top; }
.sn-pricing__period { font-size: 1rem; font-weight: 400; color: ${t('text-muted')}; }
.sn-pricing__features { white-space: pre-line; line-height: 1.9; color: ${t('text-muted')}; margin: 0 0 ${t('space-lg')}; }
.sn-pricing__cta { display: block; text-align: center; padding: 0.7rem; border-radius: ${t('radius-md')}; background: ${t('brand-primary')}; color: ${t('brand-primary-contrast')}; text-decoration: none; font-weight: 600; }
.sn-pricing__cta:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
@media (max-width: 56rem) {
  .sn-pricing__tiers { grid-template-columns: 1fr; max-width: 26rem; margin: 0 auto; }
}
`,
    },
  },
  {
    id: 'pricing-billing-toggle',
    name: 'Pricing with monthly and yearly switch',
    category: 'Pricing',
    subcategory: 'Switchers',
    description: 'Two plans whose prices change between monthly and yearly billing with an accessible switch.',
    tags: ['pricing', 'toggle', 'annual', 'monthly', 'switch', 'saas'],
    archetypes: ['small-business-landing'],
    parameters: [
      P.string('currency', 'Currency sign', '\u20ac', 'The sign written before every price.', { group: 'Prices' }),
      P.string('plan_a', 'First plan', 'Solo', 'The name of the first plan.', { group: 'Prices' }),
      P.number('plan_a_month', 'First plan, monthly', 12, 'Monthly price of the first plan.', {
        group: 'Prices',
        min: 0,
      }),
      P.number('plan_a_year', 'First plan, yearly', 120, 'Yearly price of the first plan.', {
        group: 'Prices',
        min: 0,
      }),
      P.string('plan_b', 'Second plan', 'Team', 'The name of the second plan.', { group: 'Prices' }),
      P.number('plan_b_month', 'Second plan, monthly', 29, 'Monthly price of the second plan.', {
        group: 'Prices',
        min: 0,
      }),
      P.number('plan_b_year', 'Second plan, yearly', 290, 'Yearly price of the second plan.', {
        group: 'Prices',
        min: 0,
      }),
      P.string('saving_note', 'Yearly saving note', 'two months free', 'Shown beside the switch.'),
      P.boolean('start_yearly', 'Start on yearly', false, 'Show yearly prices first.'),
    ],
    hooks: hooks(
      'css.layout',
      'css.interaction',
      'dom.query',
      'dom.event',
      'dom.attribute',
      'data.attr',
      'a11y.role',
      'a11y.live',
    ),
    code: {
      html: `
<section class="sn-billing" data-yearly="{{start_yearly}}">
  <div class="sn-billing__switch">
    <span id="{{id}}-monthly">Monthly</span>
    <button type="button" role="switch" aria-checked="{{start_yearly}}" aria-labelledby="{{id}}-monthly {{id}}-yearly" class="sn-billing__toggle"><span aria-hidden="true"></span></button>
    <span id="{{id}}-yearly">Yearly <small>({{saving_note}})</small></span>
  </div>
  <div class="sn-billing__plans" aria-live="polite">
    <article class="sn-billing__plan">
      <h3>{{plan_a}}</h3>
      <p class="sn-billing__price">{{currency}}<span data-month="{{plan_a_month}}" data-year="{{plan_a_year}}">{{plan_a_month}}</span> <small data-unit>per month</small></p>
    </article>
    <article class="sn-billing__plan">
      <h3>{{plan_b}}</h3>
      <p class="sn-billing__price">{{currency}}<span data-month="{{plan_b_month}}" data-year="{{plan_b_year}}">{{plan_b_month}}</span> <small data-unit>per month</small></p>
    </article>
  </div>
</section>
`,
      css: `
.sn-billing { max-width: 48rem; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; text-align: center; }
.sn-billing__switch { display: inline-flex; align-items: center; gap: ${t('space-sm')}; margin-bottom: ${t('space-lg')}; }
.sn-billing__toggle { position: relative; width: 3.25rem; height: 1.75rem; border-radius: 999px; border: 2px solid ${t('brand-primary')}; background: ${t('surface')}; cursor: pointer; padding: 0; }
.sn-billing__toggle span { position: absolute; top: 2px; left: 2px; width: 1.25rem; height: 1.25rem; border-radius: 50%; background: ${t('brand-primary')}; transition: transform 150ms ease; }
.sn-billing__toggle[aria-checked="true"] span { transform: translateX(1.5rem); }
.sn-billing__toggle:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
.sn-billing__plans { display: grid; grid-template-columns: repeat(auto-fit, minmax(14rem, 1fr)); gap: ${t('space-md')}; }
.sn-billing__plan { border: 1px solid ${t('border')}; border-radius: ${t('radius-md')}; padding: ${t('space-lg')}; }
.sn-billing__plan h3 { margin: 0 0 ${t('space-sm')}; }
.sn-billing__price { font-size: 2rem; font-weight: 800; margin: 0; }
.sn-billing__price small { font-size: 0.9rem; font-weight: 400; color: ${t('text-muted')}; }
@media (prefers-reduced-motion: reduce) { .sn-billing__toggle span { transition: none; } }
`,
      js: `
(function () {
  for (const block of document.querySelectorAll('.sn-billing')) {
    const toggle = block.querySelector('.sn-billing__toggle');
    if (!toggle) continue;
    const show = (yearly) => {
      toggle.setAttribute('aria-checked', yearly ? 'true' : 'false');
      block.setAttribute('data-yearly', yearly ? 'true' : 'false');
      for (const price of block.querySelectorAll('[data-month]')) {
        price.textContent = price.getAttribute(yearly ? 'data-year' : 'data-month');
      }
      for (const unit of block.querySelectorAll('[data-unit]')) unit.textContent = yearly ? 'per year' : 'per month';
    };
    show(block.getAttribute('data-yearly') === 'true');
    toggle.addEventListener('click', () => show(toggle.getAttribute('aria-checked') !== 'true'));
  }
})();
`,
    },
  },
  {
    id: 'pricing-comparison-table',
    name: 'Plan comparison table',
    category: 'Pricing',
    subcategory: 'Tables',
    description: 'A feature-by-feature table comparing three plans with ticks, for visitors who read the small print.',
    tags: ['pricing', 'comparison', 'table', 'features', 'plans'],
    archetypes: ['small-business-landing'],
    parameters: [
      P.string('caption', 'Table caption', 'What each plan includes', 'The caption read before the table.'),
      P.string('plan_1', 'First plan', 'Starter', "The first column's plan name."),
      P.string('plan_2', 'Second plan', 'Business', "The second column's plan name."),
      P.string('plan_3', 'Third plan', 'Shop', "The third column's plan name."),
    ],
    hooks: hooks('css.layout', 'css.box', 'css.selector', 'a11y.label'),
    mobile: {
      state: 'fixed',
      reason: 'Four columns of comparison need about 40rem; the table does not reflow into cards.',
      fallback: 'Below 40rem the table keeps its columns and scrolls sideways inside a labelled, focusable frame.',
    },
    code: {
      html: `
<div class="sn-compare" role="region" aria-labelledby="{{id}}-caption" tabindex="0">
  <table>
    <caption id="{{id}}-caption">{{caption}}</caption>
    <thead>
      <tr><th scope="col">Feature</th><th scope="col">{{plan_1}}</th><th scope="col">{{plan_2}}</th><th scope="col">{{plan_3}}</th></tr>
    </thead>
    <tbody>
      <tr><th scope="row">Pages</th><td>1</td><td>10</td><td>Unlimited</td></tr>
      <tr><th scope="row">Contact form</th><td><span class="sn-compare__yes">Yes</span></td><td><span class="sn-compare__yes">Yes</span></td><td><span class="sn-compare__yes">Yes</span></td></tr>
      <tr><th scope="row">Online booking</th><td><span class="sn-compare__no">No</span></td><td><span class="sn-compare__yes">Yes</span></td><td><span class="sn-compare__yes">Yes</span></td></tr>
      <tr><th scope="row">Shop</th><td><span class="sn-compare__no">No</span></td><td><span class="sn-compare__no">No</span></td><td><span class="sn-compare__yes">Yes</span></td></tr>
      <tr><th scope="row">Support</th><td>Email</td><td>Phone</td><td>Priority phone</td></tr>
    </tbody>
  </table>
</div>
`,
      css: `
.sn-compare { max-width: ${t('container')}; ${CENTRED} overflow-x: auto; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-compare:focus-visible { outline: 3px solid ${t('focus-ring')}; }
.sn-compare table { width: 100%; min-width: 40rem; border-collapse: collapse; }
.sn-compare caption { text-align: left; font-weight: 700; font-size: 1.2rem; padding: ${t('space-md')} 0; }
.sn-compare th, .sn-compare td { padding: ${t('space-sm')} ${t('space-md')}; border-bottom: 1px solid ${t('border')}; text-align: center; }
.sn-compare th[scope="row"], .sn-compare thead th:first-child { text-align: left; }
.sn-compare thead th { background: ${t('surface-alt')}; }
.sn-compare tbody tr:nth-child(even) { background: ${t('surface-alt')}; }
.sn-compare__yes { color: ${t('success')}; font-weight: 700; }
.sn-compare__no { color: ${t('text-muted')}; }
`,
    },
  },
];
