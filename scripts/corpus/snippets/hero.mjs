import { P, hooks, t, CENTRED } from '../lib.mjs';

const button = (modifier) => `
.sn-btn${modifier} {
  display: inline-block;
  padding: 0.75rem 1.5rem;
  border-radius: ${t('radius-md')};
  font-weight: 600;
  text-decoration: none;
  border: 2px solid transparent;
}`;

export default [
  {
    id: 'hero-split-image',
    name: 'Hero with image beside the text',
    category: 'Hero',
    subcategory: 'Split',
    description: 'Headline, a short pitch and one call to action next to a large photo; stacks on phones.',
    tags: ['hero', 'header', 'landing', 'image', 'call to action'],
    archetypes: ['small-business-landing', 'portfolio'],
    parameters: [
      P.string('headline', 'Headline', 'Fresh bread, baked before sunrise', 'The main heading of the page.', {
        required: true,
      }),
      P.textarea(
        'pitch',
        'Pitch',
        'Sourdough, pastries and coffee from our corner bakery. Order by noon, collect the next morning.',
        'One or two sentences under the headline.',
      ),
      P.string('cta_label', 'Button text', 'See today\u2019s menu', 'The text of the call-to-action button.'),
      P.url('cta_url', 'Button link', '#menu', 'Where the button leads.'),
      P.asset('image', 'Photo', 'assets/images/hero.jpg', 'The photo beside the text, as a project image.', {
        required: true,
      }),
      P.string(
        'image_alt',
        'Photo description',
        'Loaves of sourdough cooling on a wooden rack',
        'What the photo shows, for people who cannot see it. Leave empty only for a purely decorative photo.',
        { group: 'Accessibility' },
      ),
      P.enum('layout', 'Photo side', 'image-right', 'Which side the photo sits on wide screens.', {
        options: ['image-right', 'image-left'],
        group: 'Layout',
      }),
    ],
    hooks: hooks('css.token', 'css.layout', 'css.box', 'css.typography', 'css.selector', 'css.responsive'),
    code: {
      html: `
<section class="sn-hero-split sn-hero-split--{{layout}}">
  <div class="sn-hero-split__text">
    <h1 class="sn-hero-split__title">{{headline}}</h1>
    <p class="sn-hero-split__pitch">{{pitch}}</p>
    <a class="sn-btn sn-btn--primary" href="{{cta_url}}">{{cta_label}}</a>
  </div>
  <img class="sn-hero-split__image" src="{{image}}" alt="{{image_alt}}" width="960" height="720">
</section>
`,
      css: `
.sn-hero-split {
  display: grid;
  grid-template-columns: 1fr 1fr;
  align-items: center;
  gap: ${t('space-xl')};
  max-width: ${t('container')};
  ${CENTRED}
  padding: ${t('space-xl')} ${t('space-md')};
  font-family: ${t('font-body')};
  color: ${t('text')};
}
.sn-hero-split--image-left .sn-hero-split__image { order: -1; }
.sn-hero-split__title { font-family: ${t('font-heading')}; font-size: clamp(2rem, 4vw + 1rem, 3.5rem); line-height: 1.1; margin: 0 0 ${t('space-md')}; }
.sn-hero-split__pitch { font-size: 1.2rem; line-height: 1.6; color: ${t('text-muted')}; margin: 0 0 ${t('space-lg')}; }
.sn-hero-split__image { width: 100%; height: auto; border-radius: ${t('radius-lg')}; object-fit: cover; }
${button('--primary')}
.sn-btn--primary { background: ${t('brand-primary')}; color: ${t('brand-primary-contrast')}; }
.sn-btn--primary:hover { background: ${t('brand-primary-strong')}; }
.sn-btn--primary:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 3px; }
@media (max-width: 48rem) {
  .sn-hero-split { grid-template-columns: 1fr; gap: ${t('space-lg')}; padding-top: ${t('space-lg')}; }
  .sn-hero-split--image-left .sn-hero-split__image { order: 0; }
}
`,
    },
  },
  {
    id: 'hero-centered',
    name: 'Centred hero with two actions',
    category: 'Hero',
    subcategory: 'Centred',
    description: 'A centred headline and lead paragraph on a coloured band with a main and a secondary button.',
    tags: ['hero', 'landing', 'headline', 'buttons', 'call to action'],
    archetypes: ['small-business-landing', 'personal-site'],
    parameters: [
      P.string(
        'eyebrow',
        'Line above the headline',
        'New in town',
        'A short label shown above the headline; leave empty to hide it.',
      ),
      P.string('headline', 'Headline', 'Accounting that keeps up with your business', 'The main heading of the page.', {
        required: true,
      }),
      P.textarea(
        'lead',
        'Lead paragraph',
        'Monthly bookkeeping, payroll and year-end accounts for small firms, with a named accountant who answers the phone.',
        'The paragraph under the headline.',
      ),
      P.string('primary_label', 'Main button text', 'Book a free call', 'The text of the main button.'),
      P.url('primary_url', 'Main button link', '#contact', 'Where the main button leads.'),
      P.string('secondary_label', 'Second button text', 'See our prices', 'The text of the second button.'),
      P.url('secondary_url', 'Second button link', '#pricing', 'Where the second button leads.'),
      P.color('band_colour', 'Band colour', '#f4f6f8', 'The background colour of the band.'),
    ],
    hooks: hooks('css.layout', 'css.color', 'css.typography', 'css.pseudo', 'css.responsive'),
    code: {
      html: `
<section class="sn-hero-centre">
  <div class="sn-hero-centre__inner">
    <p class="sn-hero-centre__eyebrow">{{eyebrow}}</p>
    <h1 class="sn-hero-centre__title">{{headline}}</h1>
    <p class="sn-hero-centre__lead">{{lead}}</p>
    <div class="sn-hero-centre__actions">
      <a class="sn-btn sn-btn--primary" href="{{primary_url}}">{{primary_label}}</a>
      <a class="sn-btn sn-btn--ghost" href="{{secondary_url}}">{{secondary_label}}</a>
    </div>
  </div>
</section>
`,
      css: `
.sn-hero-centre { background: {{band_colour}}; padding: ${t('space-xl')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-hero-centre__inner { max-width: 46rem; margin: 0 auto; text-align: center; }
.sn-hero-centre__eyebrow { margin: 0 0 ${t('space-sm')}; color: ${t('brand-primary')}; font-weight: 700; letter-spacing: 0.08em; text-transform: uppercase; font-size: 0.85rem; }
.sn-hero-centre__eyebrow:empty { display: none; }
.sn-hero-centre__title { font-family: ${t('font-heading')}; font-size: clamp(2rem, 3vw + 1.25rem, 3.25rem); line-height: 1.15; margin: 0 0 ${t('space-md')}; }
.sn-hero-centre__lead { font-size: 1.15rem; line-height: 1.7; color: ${t('text-muted')}; margin: 0 0 ${t('space-lg')}; }
.sn-hero-centre__actions { display: flex; flex-wrap: wrap; justify-content: center; gap: ${t('space-md')}; }
${button('')}
.sn-btn--primary { background: ${t('brand-primary')}; color: ${t('brand-primary-contrast')}; }
.sn-btn--primary:hover { background: ${t('brand-primary-strong')}; }
.sn-btn--ghost { border-color: ${t('brand-primary')}; color: ${t('brand-primary')}; }
.sn-btn--ghost:hover { background: ${t('surface')}; }
.sn-btn:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 3px; }
@media (max-width: 30rem) {
  .sn-hero-centre__actions .sn-btn { flex: 1 1 100%; }
}
`,
    },
  },
  {
    id: 'hero-background-image',
    name: 'Full-width hero over a photo',
    category: 'Hero',
    subcategory: 'Image background',
    description: 'A headline and button over a full-width photo with an adjustable tinted overlay for legible text.',
    tags: ['hero', 'banner', 'background image', 'overlay', 'photography'],
    archetypes: ['small-business-landing', 'portfolio'],
    parameters: [
      P.asset('image', 'Background photo', 'assets/images/hero-wide.jpg', 'The photo behind the text.', {
        required: true,
      }),
      P.string(
        'headline',
        'Headline',
        'Wedding and portrait photography in the Lake District',
        'The heading over the photo.',
        { required: true },
      ),
      P.string('cta_label', 'Button text', 'Check my dates', 'The text of the button.'),
      P.url('cta_url', 'Button link', '#availability', 'Where the button leads.'),
      P.color('overlay_colour', 'Overlay colour', '#102a43', 'The tint laid over the photo.'),
      P.range(
        'overlay_opacity',
        'Overlay strength',
        0.55,
        'How strongly the tint covers the photo; raise it when the text is hard to read.',
        { min: 0, max: 0.9, step: 0.05 },
      ),
      P.range(
        'height_vh',
        'Height (share of the screen)',
        80,
        'How tall the hero is, as a share of the screen height.',
        { min: 40, max: 100, step: 5, mobile: 60 },
      ),
    ],
    hooks: hooks('css.layout', 'css.color', 'css.box', 'css.effect', 'a11y.contrast'),
    mobile: { state: 'verified', reason: null, fallback: null },
    code: {
      html: `
<section class="sn-hero-photo">
  <div class="sn-hero-photo__shade" aria-hidden="true"></div>
  <div class="sn-hero-photo__content">
    <h1 class="sn-hero-photo__title">{{headline}}</h1>
    <a class="sn-hero-photo__cta" href="{{cta_url}}">{{cta_label}}</a>
  </div>
</section>
`,
      css: `
.sn-hero-photo {
  position: relative;
  display: grid;
  place-items: center;
  min-height: {{height_vh}}vh;
  background-color: ${t('surface-inverse')};
  background-image: url("{{image}}");
  background-size: cover;
  background-position: center;
  font-family: ${t('font-body')};
}
.sn-hero-photo__shade { position: absolute; inset: 0; background: {{overlay_colour}}; opacity: {{overlay_opacity}}; }
.sn-hero-photo__content { position: relative; max-width: 44rem; padding: ${t('space-lg')} ${t('space-md')}; text-align: center; color: #ffffff; }
.sn-hero-photo__title { font-family: ${t('font-heading')}; font-size: clamp(2rem, 4vw + 1rem, 3.75rem); line-height: 1.1; margin: 0 0 ${t('space-lg')}; text-shadow: 0 2px 12px rgba(0, 0, 0, 0.35); }
.sn-hero-photo__cta {
  display: inline-block;
  padding: 0.8rem 1.75rem;
  border-radius: 999px;
  background: #ffffff;
  color: ${t('surface-inverse')};
  font-weight: 700;
  text-decoration: none;
}
.sn-hero-photo__cta:focus-visible { outline: 3px solid #ffffff; outline-offset: 4px; }
`,
    },
  },
  {
    id: 'hero-with-signup',
    name: 'Hero with email sign-up',
    category: 'Hero',
    subcategory: 'Lead capture',
    description: 'A launch or waiting-list hero: headline, one line of text and an inline email field with a button.',
    tags: ['hero', 'newsletter', 'waiting list', 'launch', 'email'],
    archetypes: ['small-business-landing', 'personal-site'],
    requires: ['newsletter-signup-handler'],
    parameters: [
      P.string('headline', 'Headline', 'Our new studio opens in March', 'The main heading.', { required: true }),
      P.textarea(
        'lead',
        'Text',
        'Join the list and we will send one email on opening day, with a first-class discount.',
        'The sentence under the headline.',
      ),
      P.string('button_label', 'Button text', 'Keep me posted', 'The text of the sign-up button.'),
      P.string('route', 'Sign-up address', '/newsletter', 'The route of the newsletter handler the form posts to.', {
        group: 'Behaviour',
        required: true,
      }),
    ],
    hooks: hooks(
      'css.layout',
      'css.responsive',
      'dom.event',
      'js.validate',
      'net.fetch',
      'js.promise',
      'a11y.live',
      'a11y.label',
    ),
    code: {
      html: `
<section class="sn-hero-signup">
  <h1 class="sn-hero-signup__title">{{headline}}</h1>
  <p class="sn-hero-signup__lead">{{lead}}</p>
  <form class="sn-hero-signup__form" action="{{route}}" method="post" data-sn-signup>
    <label class="sn-hero-signup__label" for="{{id}}-email">Email address</label>
    <input id="{{id}}-email" name="email" type="email" autocomplete="email" required placeholder="you@example.com">
    <button type="submit">{{button_label}}</button>
    <p class="sn-hero-signup__status" role="status" aria-live="polite"></p>
  </form>
</section>
`,
      css: `
.sn-hero-signup { max-width: 40rem; ${CENTRED} padding: ${t('space-xl')} ${t('space-md')}; text-align: center; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-hero-signup__title { font-family: ${t('font-heading')}; font-size: clamp(2rem, 3vw + 1rem, 3rem); margin: 0 0 ${t('space-md')}; }
.sn-hero-signup__lead { color: ${t('text-muted')}; font-size: 1.1rem; line-height: 1.6; margin: 0 0 ${t('space-lg')}; }
.sn-hero-signup__form { display: flex; flex-wrap: wrap; gap: ${t('space-sm')}; justify-content: center; }
.sn-hero-signup__label { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); }
.sn-hero-signup__form input {
  flex: 1 1 16rem;
  padding: 0.75rem 1rem;
  border: 1px solid ${t('border')};
  border-radius: ${t('radius-md')};
  font: inherit;
}
.sn-hero-signup__form button {
  padding: 0.75rem 1.5rem;
  border: 0;
  border-radius: ${t('radius-md')};
  background: ${t('brand-primary')};
  color: ${t('brand-primary-contrast')};
  font: inherit;
  font-weight: 600;
  cursor: pointer;
}
.sn-hero-signup__form :focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
.sn-hero-signup__status { flex-basis: 100%; margin: ${t('space-sm')} 0 0; min-height: 1.5em; }
`,
      js: `
(function () {
  // Posts the address to the handler and shows its answer; without script the browser posts the form itself.
  for (const form of document.querySelectorAll('form[data-sn-signup]')) {
    const status = form.querySelector('[role="status"]');
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      if (!form.reportValidity()) return;
      const body = new FormData(form);
      status.textContent = 'Sending\\u2026';
      fetch(form.getAttribute('action'), { method: 'POST', body })
        .then((response) => response.json())
        .then((answer) => {
          status.textContent = typeof answer.message === 'string' ? answer.message : '';
          if (answer.success === true) form.reset();
        })
        .catch(() => {
          status.textContent = 'The sign-up could not be sent. Please try again.';
        });
    });
  }
})();
`,
    },
  },
];
