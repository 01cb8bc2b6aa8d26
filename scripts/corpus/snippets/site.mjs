import { P, hooks, t } from '../lib.mjs';

const footerColumn = (title, links) => `<div class="sn-footer__col">
  <h2>${title}</h2>
  <ul>${links.map(([label, href]) => `<li><a href="${href}">${label}</a></li>`).join('')}</ul>
</div>`;

const socialIcon = {
  instagram:
    'M7 3h10a4 4 0 0 1 4 4v10a4 4 0 0 1-4 4H7a4 4 0 0 1-4-4V7a4 4 0 0 1 4-4zm5 5a4 4 0 1 0 0 8 4 4 0 0 0 0-8zm5.5-1.5h.01',
  facebook: 'M15 3h-3a4 4 0 0 0-4 4v3H6v4h2v7h4v-7h3l1-4h-4V7a1 1 0 0 1 1-1h2z',
  linkedin:
    'M4 9h4v12H4zM6 3a2 2 0 1 1 0 4 2 2 0 0 1 0-4zm6 6h4v2a4 4 0 0 1 4-2c3 0 4 2 4 5v7h-4v-6c0-2-1-3-2-3s-2 1-2 3v6h-4z',
};

export default [
  {
    id: 'cta-banner',
    name: 'Call-to-action band',
    category: 'Call to action',
    subcategory: 'Bands',
    description: 'A full-width coloured band with one persuasive line and a button, to close a page or a section.',
    tags: ['call to action', 'cta', 'banner', 'conversion', 'button'],
    archetypes: ['small-business-landing', 'portfolio', 'personal-site'],
    parameters: [
      P.string('headline', 'Headline', 'Ready for a site your customers can use?', 'The line in the band.', {
        required: true,
      }),
      P.string('subline', 'Second line', 'Free first consultation, no obligation.', 'A smaller line beneath.'),
      P.string('button_label', 'Button text', 'Start a conversation', 'The text of the button.'),
      P.url('button_url', 'Button link', '#contact', 'Where the button leads.'),
      P.color('band_colour', 'Band colour', '#0f766e', 'The background of the band.'),
      P.color('text_colour', 'Text colour', '#ffffff', 'The colour of the text; keep enough contrast with the band.'),
    ],
    hooks: hooks('css.layout', 'css.color', 'css.responsive', 'a11y.contrast'),
    code: {
      html: `
<section class="sn-cta">
  <div class="sn-cta__inner">
    <div>
      <h2 class="sn-cta__headline">{{headline}}</h2>
      <p class="sn-cta__subline">{{subline}}</p>
    </div>
    <a class="sn-cta__button" href="{{button_url}}">{{button_label}}</a>
  </div>
</section>
`,
      css: `
.sn-cta { background: {{band_colour}}; color: {{text_colour}}; font-family: ${t('font-body')}; }
.sn-cta__inner { display: flex; flex-wrap: wrap; align-items: center; justify-content: space-between; gap: ${t('space-lg')}; max-width: ${t('container')}; margin: 0 auto; padding: ${t('space-xl')} ${t('space-md')}; }
.sn-cta__headline { margin: 0; font-family: ${t('font-heading')}; font-size: clamp(1.5rem, 2vw + 1rem, 2.25rem); }
.sn-cta__subline { margin: ${t('space-xs')} 0 0; opacity: 0.9; }
.sn-cta__button { padding: 0.8rem 1.6rem; border-radius: ${t('radius-md')}; background: {{text_colour}}; color: {{band_colour}}; font-weight: 700; text-decoration: none; }
.sn-cta__button:focus-visible { outline: 3px solid {{text_colour}}; outline-offset: 3px; }
@media (max-width: 40rem) { .sn-cta__inner { flex-direction: column; align-items: flex-start; } }
`,
    },
  },
  {
    id: 'cta-call-button',
    name: 'Floating call button for phones',
    category: 'Call to action',
    subcategory: 'Floating',
    description:
      'A "Call us" button fixed to the bottom of the screen on phones only, for trades and emergency services.',
    tags: ['phone', 'call', 'mobile', 'floating button', 'click to call'],
    archetypes: ['small-business-landing'],
    parameters: [
      P.string('phone', 'Phone number', '+441632960123', 'The number dialled, in international form without spaces.', {
        required: true,
        group: 'Contact',
      }),
      P.string('label', 'Button text', 'Call us now', 'What the button says.'),
    ],
    hooks: hooks('css.layout', 'css.responsive', 'css.effect'),
    code: {
      html: `
<a class="sn-call" href="tel:{{phone}}">{{label}}</a>
`,
      css: `
.sn-call { display: none; }
@media (max-width: 40rem) {
  .sn-call {
    display: block;
    position: fixed;
    left: ${t('space-md')};
    right: ${t('space-md')};
    bottom: calc(${t('space-md')} + env(safe-area-inset-bottom, 0px));
    z-index: 40;
    padding: 0.9rem;
    border-radius: 999px;
    background: ${t('brand-primary')};
    color: ${t('brand-primary-contrast')};
    font-family: ${t('font-body')};
    font-weight: 700;
    text-align: center;
    text-decoration: none;
    box-shadow: 0 6px 20px rgba(15, 23, 42, 0.25);
  }
  .sn-call:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 3px; }
}
`,
    },
  },
  {
    id: 'announcement-bar',
    name: 'Dismissible announcement bar',
    category: 'Call to action',
    subcategory: 'Notices',
    description:
      'A thin bar across the top for news such as holiday hours; once closed it stays closed for that visitor.',
    tags: ['announcement', 'notice', 'banner', 'top bar', 'dismiss'],
    archetypes: ['small-business-landing', 'blog'],
    parameters: [
      P.string(
        'message',
        'Message',
        'We are closed from 24 to 27 December. Orders reopen on the 28th.',
        'The announcement.',
        { required: true },
      ),
      P.url('link_url', 'Link', '#hours', 'An optional link after the message.'),
      P.string('link_label', 'Link text', 'See all hours', 'What the link says; leave empty to hide the link.'),
      P.string(
        'notice_id',
        'Notice key',
        'holiday-2026',
        'Change this when the message changes, so visitors who closed the old one see the new one.',
        { group: 'Behaviour', required: true },
      ),
      P.color('bar_colour', 'Bar colour', '#102a43', 'The background of the bar.'),
    ],
    hooks: hooks(
      'css.layout',
      'css.color',
      'dom.event',
      'dom.manipulate',
      'data.localstorage',
      'js.error',
      'a11y.label',
    ),
    code: {
      html: `
<div class="sn-announce" data-notice="{{notice_id}}" role="region" aria-label="Announcement">
  <p>{{message}} <a href="{{link_url}}">{{link_label}}</a></p>
  <button type="button" class="sn-announce__close" aria-label="Dismiss announcement">&times;</button>
</div>
`,
      css: `
.sn-announce { display: flex; align-items: center; justify-content: center; gap: ${t('space-md')}; padding: ${t('space-sm')} ${t('space-lg')}; background: {{bar_colour}}; color: #ffffff; font-family: ${t('font-body')}; font-size: 0.95rem; position: relative; }
.sn-announce[hidden] { display: none; }
.sn-announce p { margin: 0; text-align: center; }
.sn-announce a { color: inherit; font-weight: 700; }
.sn-announce a:empty { display: none; }
.sn-announce__close { position: absolute; right: ${t('space-sm')}; width: 2rem; height: 2rem; border: 0; border-radius: 50%; background: transparent; color: inherit; font-size: 1.3rem; cursor: pointer; }
.sn-announce :focus-visible { outline: 2px solid #ffffff; outline-offset: 2px; }
`,
      js: `
(function () {
  const KEY = 'sn-dismissed-notices';
  const read = () => {
    try {
      return JSON.parse(window.localStorage.getItem(KEY) || '[]');
    } catch (error) {
      return [];
    }
  };
  for (const bar of document.querySelectorAll('.sn-announce[data-notice]')) {
    const id = bar.getAttribute('data-notice');
    if (read().includes(id)) {
      bar.hidden = true;
      continue;
    }
    bar.querySelector('.sn-announce__close').addEventListener('click', () => {
      bar.hidden = true;
      try {
        window.localStorage.setItem(KEY, JSON.stringify(read().concat([id]).slice(-20)));
      } catch (error) {
        // Without storage the bar simply returns on the next page.
      }
    });
  }
})();
`,
    },
  },
  {
    id: 'modal-dialog',
    name: 'Pop-up dialog',
    category: 'Overlays',
    subcategory: 'Dialogs',
    description:
      'A modal dialog opened by any button or link that names it, with focus kept inside and Escape to close.',
    tags: ['modal', 'dialog', 'popup', 'overlay', 'lightbox'],
    archetypes: ['small-business-landing', 'portfolio'],
    provides: ['linked.target'],
    regions: [
      {
        name: 'content',
        empty: 'demo',
        demo: '<p>Delivery is free on orders over \u00a330 within ten miles of the shop.</p>',
      },
    ],
    parameters: [
      P.string(
        'dialog_name',
        'Dialog name',
        'delivery-info',
        'Buttons with data-open-dialog set to this name open the dialog.',
        { group: 'Behaviour', required: true },
      ),
      P.string('title', 'Title', 'Delivery information', "The dialog's heading."),
      P.string('close_label', 'Close button text', 'Close', 'The text of the close button.'),
    ],
    hooks: hooks('css.layout', 'css.effect', 'dom.query', 'dom.event', 'a11y.role', 'a11y.label'),
    renders_no_visible_text: true,
    code: {
      html: `
<dialog class="sn-modal" data-dialog-name="{{dialog_name}}" aria-labelledby="{{id}}-title">
  <h2 id="{{id}}-title">{{title}}</h2>
  <div class="sn-modal__body">{{region:content}}</div>
  <form method="dialog"><button class="sn-modal__close">{{close_label}}</button></form>
</dialog>
`,
      css: `
.sn-modal { width: min(32rem, 92vw); padding: ${t('space-lg')}; border: 0; border-radius: ${t('radius-lg')}; background: ${t('surface')}; color: ${t('text')}; font-family: ${t('font-body')}; box-shadow: ${t('shadow-md')}; }
.sn-modal::backdrop { background: rgba(15, 23, 42, 0.55); }
.sn-modal h2 { margin: 0 0 ${t('space-md')}; font-family: ${t('font-heading')}; }
.sn-modal__body { line-height: 1.6; }
.sn-modal__close { margin-top: ${t('space-md')}; padding: ${t('space-sm')} ${t('space-lg')}; border: 0; border-radius: ${t('radius-md')}; background: ${t('brand-primary')}; color: ${t('brand-primary-contrast')}; font: inherit; cursor: pointer; }
.sn-modal__close:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
`,
      js: `
(function () {
  // Any element with data-open-dialog="<name>" opens the dialog of that name; the browser keeps focus inside.
  document.addEventListener('click', (event) => {
    const opener = event.target instanceof Element ? event.target.closest('[data-open-dialog]') : null;
    if (!opener) return;
    const name = opener.getAttribute('data-open-dialog');
    for (const dialog of document.querySelectorAll('dialog.sn-modal')) {
      if (dialog.getAttribute('data-dialog-name') !== name || typeof dialog.showModal !== 'function') continue;
      event.preventDefault();
      dialog.showModal();
      dialog.addEventListener('close', () => opener.focus(), { once: true });
      return;
    }
  });
})();
`,
    },
  },
  {
    id: 'back-to-top',
    name: 'Back to top button',
    category: 'Navigation',
    subcategory: 'Utilities',
    description: 'A small button that appears after scrolling down a long page and returns to the top.',
    tags: ['back to top', 'scroll', 'long page', 'button'],
    archetypes: ['blog', 'portfolio', 'small-business-landing', 'personal-site'],
    parameters: [
      P.number('show_after_px', 'Show after (px)', 600, 'How far the visitor scrolls before the button appears.', {
        group: 'Behaviour',
        min: 0,
        max: 4000,
        step: 50,
      }),
      P.string('label', 'Button label', 'Back to top', 'What screen readers announce for the button.', {
        group: 'Accessibility',
      }),
    ],
    hooks: hooks('inject.body_end', 'css.layout', 'css.effect', 'dom.manipulate', 'dom.event', 'a11y.label'),
    code: {
      html: null,
      css: `
.sn-top { position: fixed; right: ${t('space-md')}; bottom: ${t('space-md')}; z-index: 30; width: 3rem; height: 3rem; border: 0; border-radius: 50%; background: ${t('surface-inverse')}; color: ${t('text-inverse')}; font-size: 1.25rem; cursor: pointer; box-shadow: ${t('shadow-md')}; opacity: 0; transform: translateY(1rem); transition: opacity 200ms, transform 200ms; pointer-events: none; }
.sn-top.is-visible { opacity: 1; transform: none; pointer-events: auto; }
.sn-top:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
@media (prefers-reduced-motion: reduce) { .sn-top { transition: none; } }
`,
      js: `
(function () {
  // The button is made here and put at the end of the body, so it sits above every section.
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'sn-top';
  button.setAttribute('aria-label', '{{label}}');
  button.innerHTML = '<span aria-hidden="true">\\u2191</span>';
  const threshold = {{show_after_px}};
  const update = () => {
    const visible = window.scrollY > threshold;
    button.classList.toggle('is-visible', visible);
    button.tabIndex = visible ? 0 : -1;
  };
  button.addEventListener('click', () => {
    const smooth = !window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    window.scrollTo({ top: 0, behavior: smooth ? 'smooth' : 'auto' });
    const target = document.querySelector('main, h1');
    if (target) {
      if (!target.hasAttribute('tabindex')) target.setAttribute('tabindex', '-1');
      target.focus({ preventScroll: true });
    }
  });
  window.addEventListener('scroll', update, { passive: true });
  document.body.append(button);
  update();
})();
`,
    },
  },
  {
    id: 'countdown-timer',
    name: 'Countdown to a date',
    category: 'Call to action',
    subcategory: 'Urgency',
    description: 'Days, hours and minutes until an opening, sale or event, with a message once the moment has passed.',
    tags: ['countdown', 'timer', 'launch', 'sale', 'event'],
    archetypes: ['small-business-landing', 'personal-site'],
    parameters: [
      P.string(
        'target',
        'Date and time',
        '2026-12-01T09:00:00',
        "When the countdown ends, as year-month-dayThours:minutes:seconds in the visitor's local time.",
        { required: true },
      ),
      P.string('heading', 'Heading', 'Doors open in', 'The line above the numbers.'),
      P.string(
        'done_message',
        'Message afterwards',
        'We are open! Come and say hello.',
        'Shown once the time has passed.',
      ),
    ],
    hooks: hooks('css.layout', 'css.typography', 'dom.manipulate', 'js.timer', 'data.date', 'data.math', 'a11y.live'),
    code: {
      html: `
<section class="sn-countdown" data-target="{{target}}" data-done="{{done_message}}">
  <h2>{{heading}}</h2>
  <p class="sn-countdown__units" aria-hidden="true">
    <span><b data-unit="days">0</b> days</span>
    <span><b data-unit="hours">0</b> hours</span>
    <span><b data-unit="minutes">0</b> minutes</span>
  </p>
  <p class="sn-countdown__spoken" aria-live="polite"></p>
</section>
`,
      css: `
.sn-countdown { text-align: center; padding: ${t('space-xl')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
.sn-countdown h2 { font-family: ${t('font-heading')}; margin: 0 0 ${t('space-md')}; }
.sn-countdown__units { display: flex; justify-content: center; gap: ${t('space-lg')}; margin: 0; }
.sn-countdown__units span { display: flex; flex-direction: column; color: ${t('text-muted')}; }
.sn-countdown__units b { font-size: clamp(2rem, 4vw + 1rem, 3.5rem); color: ${t('brand-primary')}; font-variant-numeric: tabular-nums; }
.sn-countdown__spoken { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); }
.sn-countdown.is-done .sn-countdown__units { display: none; }
.sn-countdown.is-done .sn-countdown__spoken { position: static; width: auto; height: auto; clip: auto; font-size: 1.25rem; }
`,
      js: `
(function () {
  for (const block of document.querySelectorAll('.sn-countdown[data-target]')) {
    const target = new Date(block.getAttribute('data-target')).getTime();
    const spoken = block.querySelector('.sn-countdown__spoken');
    if (Number.isNaN(target)) continue;
    let lastSpoken = '';
    const tick = () => {
      const left = target - Date.now();
      if (left <= 0) {
        block.classList.add('is-done');
        spoken.textContent = block.getAttribute('data-done');
        window.clearInterval(timer);
        return;
      }
      const days = Math.floor(left / 86400000);
      const hours = Math.floor((left % 86400000) / 3600000);
      const mins = Math.floor((left % 3600000) / 60000);
      block.querySelector('[data-unit="days"]').textContent = String(days);
      block.querySelector('[data-unit="hours"]').textContent = String(hours);
      block.querySelector('[data-unit="minutes"]').textContent = String(mins);
      // Screen readers hear the count once per hour, not every minute.
      const sentence = days + ' days and ' + hours + ' hours to go.';
      if (sentence !== lastSpoken) {
        lastSpoken = sentence;
        spoken.textContent = sentence;
      }
    };
    const timer = window.setInterval(tick, 30000);
    tick();
  }
})();
`,
    },
  },
  {
    id: 'reading-progress-bar',
    name: 'Reading progress bar',
    category: 'Blog',
    subcategory: 'Reading aids',
    description: 'A thin bar along the top of the window that fills as the reader moves through a long article.',
    tags: ['progress', 'reading', 'scroll', 'article', 'blog'],
    archetypes: ['blog'],
    parameters: [P.color('bar_colour', 'Bar colour', '#0f766e', 'The colour of the filled part.')],
    hooks: hooks('css.layout', 'css.color', 'dom.event', 'data.math'),
    renders_no_visible_text: true,
    code: {
      html: `
<div class="sn-progress" aria-hidden="true"><span></span></div>
`,
      css: `
.sn-progress { position: fixed; top: 0; left: 0; right: 0; height: 4px; z-index: 50; background: transparent; }
.sn-progress span { display: block; height: 100%; width: 100%; background: {{bar_colour}}; transform-origin: 0 50%; transform: scaleX(0); }
`,
      js: `
(function () {
  const bars = document.querySelectorAll('.sn-progress span');
  if (bars.length === 0) return;
  const update = () => {
    const max = document.documentElement.scrollHeight - window.innerHeight;
    const share = max > 0 ? Math.min(1, Math.max(0, window.scrollY / max)) : 0;
    bars.forEach((bar) => { bar.style.transform = 'scaleX(' + share + ')'; });
  };
  window.addEventListener('scroll', update, { passive: true });
  window.addEventListener('resize', update);
  update();
})();
`,
    },
  },
  {
    id: 'footer-columns',
    name: 'Footer with link columns',
    category: 'Footer',
    subcategory: 'Columns',
    description: 'A dark footer with the business name and address, three columns of links and a copyright line.',
    tags: ['footer', 'links', 'sitemap', 'address', 'copyright'],
    archetypes: ['small-business-landing', 'portfolio', 'blog'],
    regions: [
      {
        name: 'columns',
        empty: 'demo',
        demo: [
          footerColumn('Visit', [
            ['Opening hours', '#hours'],
            ['Find us', '#map'],
            ['Parking', '#parking'],
          ]),
          footerColumn('Shop', [
            ['Bread', '#bread'],
            ['Cakes', '#cakes'],
            ['Gift cards', '#gifts'],
          ]),
          footerColumn('About', [
            ['Our story', '#story'],
            ['Jobs', '#jobs'],
            ['Privacy', 'privacy.html'],
          ]),
        ].join('\n'),
      },
    ],
    parameters: [
      P.string('business', 'Business name', 'Mill Street Bakery', 'The name at the head of the footer.', {
        required: true,
      }),
      P.textarea('address', 'Address', '12 Mill Street\nHarrogate HG1 1AA', 'The postal address, one line per line.'),
      P.string('copyright', 'Copyright holder', 'Mill Street Bakery Ltd', 'Who the copyright line names.'),
    ],
    hooks: hooks('css.layout', 'css.color', 'css.responsive', 'dom.manipulate', 'data.date', 'a11y.label'),
    code: {
      html: `
<footer class="sn-footer">
  <div class="sn-footer__inner">
    <div class="sn-footer__brand">
      <p class="sn-footer__name">{{business}}</p>
      <address>{{address}}</address>
    </div>
    <nav class="sn-footer__columns" aria-label="Footer">
      {{region:columns}}
    </nav>
  </div>
  <p class="sn-footer__legal">&copy; <span data-year>2026</span> {{copyright}}</p>
</footer>
`,
      css: `
.sn-footer { background: ${t('surface-inverse')}; color: ${t('text-inverse')}; font-family: ${t('font-body')}; }
.sn-footer__inner { display: grid; grid-template-columns: 1fr 2fr; gap: ${t('space-xl')}; max-width: ${t('container')}; margin: 0 auto; padding: ${t('space-xl')} ${t('space-md')} ${t('space-lg')}; }
.sn-footer__name { margin: 0 0 ${t('space-sm')}; font-size: 1.25rem; font-weight: 700; }
.sn-footer address { font-style: normal; white-space: pre-line; opacity: 0.85; line-height: 1.6; }
.sn-footer__columns { display: grid; grid-template-columns: repeat(auto-fit, minmax(9rem, 1fr)); gap: ${t('space-lg')}; }
.sn-footer__col h2 { margin: 0 0 ${t('space-sm')}; font-size: 0.85rem; text-transform: uppercase; letter-spacing: 0.08em; opacity: 0.7; }
.sn-footer__col ul { list-style: none; margin: 0; padding: 0; }
.sn-footer__col li { margin-bottom: ${t('space-xs')}; }
.sn-footer a { color: ${t('text-inverse')}; text-decoration: none; }
.sn-footer a:hover { text-decoration: underline; }
.sn-footer a:focus-visible { outline: 2px solid ${t('text-inverse')}; outline-offset: 2px; }
.sn-footer__legal { margin: 0; padding: ${t('space-md')}; text-align: center; font-size: 0.85rem; opacity: 0.75; border-top: 1px solid rgba(255, 255, 255, 0.12); }
@media (max-width: 44rem) { .sn-footer__inner { grid-template-columns: 1fr; gap: ${t('space-lg')}; } }
`,
      js: `
(function () {
  // The year in the copyright line follows the calendar, so the footer never looks abandoned.
  const year = String(new Date().getFullYear());
  document.querySelectorAll('.sn-footer [data-year]').forEach((node) => { node.textContent = year; });
})();
`,
    },
  },
  {
    id: 'footer-simple',
    name: 'Simple footer',
    category: 'Footer',
    subcategory: 'Minimal',
    description: 'One centred line with copyright, a few links and social icons; suits personal sites and portfolios.',
    tags: ['footer', 'minimal', 'social', 'copyright'],
    archetypes: ['personal-site', 'portfolio', 'blog'],
    substitutable_for: ['footer-columns'],
    parameters: [
      P.string('owner', 'Name', 'Lena Novak', 'Whose site it is.', { required: true }),
      P.url('instagram_url', 'Instagram link', 'https://www.instagram.com/', 'Your Instagram profile.'),
      P.url('linkedin_url', 'LinkedIn link', 'https://www.linkedin.com/', 'Your LinkedIn profile.'),
      P.boolean('show_social', 'Show social links', true, 'Show the social icons.'),
    ],
    hooks: hooks('css.layout', 'css.selector', 'a11y.label'),
    mobile: { state: 'assumed', reason: null, fallback: null },
    code: {
      html: `
<footer class="sn-footer-min" data-social="{{show_social}}">
  <p>&copy; {{owner}}</p>
  <ul class="sn-footer-min__social">
    <li><a href="{{instagram_url}}" aria-label="{{owner}} on Instagram"><svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true"><path d="${socialIcon.instagram}" fill="none" stroke="currentColor" stroke-width="2"/></svg></a></li>
    <li><a href="{{linkedin_url}}" aria-label="{{owner}} on LinkedIn"><svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true"><path d="${socialIcon.linkedin}" fill="currentColor"/></svg></a></li>
  </ul>
</footer>
`,
      css: `
.sn-footer-min { display: flex; flex-wrap: wrap; justify-content: center; align-items: center; gap: ${t('space-md')}; padding: ${t('space-lg')} ${t('space-md')}; border-top: 1px solid ${t('border')}; color: ${t('text-muted')}; font-family: ${t('font-body')}; font-size: 0.9rem; }
.sn-footer-min p { margin: 0; }
.sn-footer-min__social { display: flex; gap: ${t('space-sm')}; list-style: none; margin: 0; padding: 0; }
.sn-footer-min[data-social="false"] .sn-footer-min__social { display: none; }
.sn-footer-min__social a { display: grid; place-items: center; width: 2.5rem; height: 2.5rem; border-radius: 50%; color: ${t('text-muted')}; }
.sn-footer-min__social a:hover { color: ${t('brand-primary')}; }
.sn-footer-min__social a:focus-visible { outline: 3px solid ${t('focus-ring')}; }
`,
    },
  },
  {
    id: 'social-links',
    name: 'Social media links',
    category: 'Content',
    subcategory: 'Social',
    description: 'A row of round social media icon links with accessible names, for contact sections and footers.',
    tags: ['social', 'instagram', 'facebook', 'linkedin', 'icons', 'follow'],
    archetypes: ['small-business-landing', 'personal-site', 'portfolio', 'blog'],
    parameters: [
      P.string('business', 'Business name', 'Casa Verde', "Used in each link's accessible name."),
      P.url('instagram_url', 'Instagram link', 'https://www.instagram.com/', 'Your Instagram page.'),
      P.url('facebook_url', 'Facebook link', 'https://www.facebook.com/', 'Your Facebook page.'),
      P.url('linkedin_url', 'LinkedIn link', 'https://www.linkedin.com/', 'Your LinkedIn page.'),
      P.enum('style', 'Style', 'filled', 'How the icons look.', { options: ['filled', 'outline'], group: 'Layout' }),
    ],
    hooks: hooks('css.layout', 'css.color', 'css.selector', 'a11y.label'),
    renders_no_visible_text: true,
    code: {
      html: `
<ul class="sn-social sn-social--{{style}}">
  <li><a href="{{instagram_url}}" rel="noopener" aria-label="{{business}} on Instagram"><svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true"><path d="${socialIcon.instagram}" fill="none" stroke="currentColor" stroke-width="2"/></svg></a></li>
  <li><a href="{{facebook_url}}" rel="noopener" aria-label="{{business}} on Facebook"><svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true"><path d="${socialIcon.facebook}" fill="currentColor"/></svg></a></li>
  <li><a href="{{linkedin_url}}" rel="noopener" aria-label="{{business}} on LinkedIn"><svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true"><path d="${socialIcon.linkedin}" fill="currentColor"/></svg></a></li>
</ul>
`,
      css: `
.sn-social { display: flex; gap: ${t('space-sm')}; list-style: none; margin: 0; padding: 0; }
.sn-social a { display: grid; place-items: center; width: 2.75rem; height: 2.75rem; border-radius: 50%; }
.sn-social--filled a { background: ${t('brand-primary')}; color: ${t('brand-primary-contrast')}; }
.sn-social--outline a { border: 2px solid ${t('brand-primary')}; color: ${t('brand-primary')}; }
.sn-social a:hover { background: ${t('brand-primary-strong')}; color: ${t('brand-primary-contrast')}; }
.sn-social a:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
`,
    },
  },
  {
    id: 'local-business-details',
    name: 'Business details for search engines',
    category: 'Business info',
    subcategory: 'Search',
    description:
      'Visible contact details that also add structured business data to the page head, so search results can show address and phone.',
    tags: ['seo', 'structured data', 'local business', 'address', 'contact details'],
    archetypes: ['small-business-landing'],
    parameters: [
      P.string('business', 'Business name', 'Mill Street Bakery', 'The registered trading name.', { required: true }),
      P.string('street', 'Street', '12 Mill Street', 'Street and number.', { group: 'Address' }),
      P.string('town', 'Town', 'Harrogate', 'Town or city.', { group: 'Address' }),
      P.string('postcode', 'Postcode', 'HG1 1AA', 'Postal code.', { group: 'Address' }),
      P.string('country', 'Country code', 'GB', 'Two-letter country code.', { group: 'Address' }),
      P.string('phone', 'Phone', '+44 1632 960123', 'The public phone number.', { group: 'Contact' }),
      P.url('site_url', 'Website address', 'https://example.com/', "The site's public address."),
    ],
    hooks: hooks('inject.head', 'css.typography', 'dom.manipulate', 'data.json'),
    code: {
      html: `
<div class="sn-business">
  <p class="sn-business__name">{{business}}</p>
  <address>{{street}}<br>{{town}} {{postcode}}<br><a href="tel:{{phone}}">{{phone}}</a></address>
</div>
`,
      css: `
.sn-business { font-family: ${t('font-body')}; color: ${t('text')}; line-height: 1.6; }
.sn-business__name { margin: 0; font-weight: 700; }
.sn-business address { font-style: normal; }
.sn-business a { color: ${t('brand-primary')}; }
`,
      js: `
(function () {
  // The structured data is built from plain values and serialised by the browser, so no value can break out
  // of the script element.
  const data = {
    '@context': 'https://schema.org',
    '@type': 'LocalBusiness',
    name: '{{business}}',
    telephone: '{{phone}}',
    url: '{{site_url}}',
    address: {
      '@type': 'PostalAddress',
      streetAddress: '{{street}}',
      addressLocality: '{{town}}',
      postalCode: '{{postcode}}',
      addressCountry: '{{country}}',
    },
  };
  const script = document.createElement('script');
  script.type = 'application/ld+json';
  script.textContent = JSON.stringify(data).replace(/</g, '\\\\u003c');
  document.head.append(script);
})();
`,
    },
  },
  {
    id: 'web-app-manifest',
    name: 'Add-to-home-screen manifest',
    category: 'Business info',
    subcategory: 'Site files',
    description:
      'Writes a web app manifest so phones can add the site to the home screen with its name, colour and icon.',
    tags: ['manifest', 'home screen', 'pwa', 'icon', 'theme colour'],
    archetypes: ['small-business-landing', 'personal-site', 'blog', 'portfolio'],
    data_file_name: 'site.webmanifest',
    data_link: { rel: 'manifest' },
    parameters: [
      P.string(
        'app_name',
        'Full name',
        'Mill Street Bakery',
        'The name shown under the home-screen icon when there is room.',
        { required: true },
      ),
      P.string('short_name', 'Short name', 'Bakery', 'The name used when space is short, up to about 12 letters.'),
      P.color(
        'theme_colour',
        'Theme colour',
        '#0f766e',
        'The colour of the browser bar when opened from the home screen.',
      ),
      P.color('background_colour', 'Splash colour', '#ffffff', 'The background while the site opens.'),
      P.asset('icon', 'Icon (512 px PNG)', 'assets/images/icon-512.png', 'A square PNG icon of 512 by 512 pixels.'),
    ],
    hooks: hooks('inject.head'),
    renders_no_visible_text: true,
    code: {
      data: `
{
  "name": "{{app_name}}",
  "short_name": "{{short_name}}",
  "start_url": "./",
  "display": "standalone",
  "theme_color": "{{theme_colour}}",
  "background_color": "{{background_colour}}",
  "icons": [
    { "src": "{{icon}}", "sizes": "512x512", "type": "image/png", "purpose": "any" }
  ]
}
`,
    },
  },
  {
    id: 'robots-rules',
    name: 'Search engine crawl rules',
    category: 'Business info',
    subcategory: 'Site files',
    description: 'Adds rules to robots.txt that keep crawlers out of a private folder and point them to the sitemap.',
    tags: ['robots.txt', 'seo', 'crawler', 'sitemap'],
    archetypes: ['small-business-landing', 'personal-site', 'blog', 'portfolio'],
    data_file_name: 'robots.txt',
    parameters: [
      P.string(
        'private_folder',
        'Folder to keep out',
        '/drafts/',
        'A folder search engines should not list, with slashes on both sides.',
        { required: true },
      ),
      P.url(
        'sitemap_url',
        'Sitemap address',
        'https://example.com/sitemap.xml',
        "The full address of the site's sitemap.",
      ),
    ],
    hooks: [],
    renders_no_visible_text: true,
    code: {
      data: `
User-agent: *
Disallow: {{private_folder}}

Sitemap: {{sitemap_url}}
`,
    },
  },
];
