import { P, hooks, t, CENTRED } from '../lib.mjs';

// The fields every form here shares, so the forms look alike on one page.
const formCss = (root) => `
${root} { max-width: 36rem; ${CENTRED} padding: ${t('space-lg')} ${t('space-md')}; font-family: ${t('font-body')}; color: ${t('text')}; }
${root} h2 { font-family: ${t('font-heading')}; margin: 0 0 ${t('space-md')}; }
${root} .sn-field { display: grid; gap: ${t('space-xs')}; margin-bottom: ${t('space-md')}; }
${root} label { font-weight: 600; }
${root} .sn-field__hint { font-weight: 400; color: ${t('text-muted')}; font-size: 0.9rem; }
${root} input, ${root} textarea, ${root} select {
  box-sizing: border-box;
  width: 100%;
  padding: 0.65rem 0.8rem;
  border: 1px solid ${t('border')};
  border-radius: ${t('radius-md')};
  background: ${t('surface')};
  color: ${t('text')};
  font: inherit;
}
${root} input[type="checkbox"] { width: auto; }
${root} textarea { min-height: 8rem; resize: vertical; }
${root} input:focus-visible, ${root} textarea:focus-visible, ${root} select:focus-visible, ${root} button:focus-visible { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
${root} input[aria-invalid="true"], ${root} textarea[aria-invalid="true"] { border-color: ${t('danger')}; }
${root} button[type="submit"] { padding: 0.75rem 1.5rem; border: 0; border-radius: ${t('radius-md')}; background: ${t('brand-primary')}; color: ${t('brand-primary-contrast')}; font: inherit; font-weight: 700; cursor: pointer; }
${root} button[type="submit"]:disabled { opacity: 0.6; cursor: progress; }
${root} .sn-form-status { margin: ${t('space-md')} 0 0; min-height: 1.5em; }
${root} .sn-form-status[data-state="error"] { color: ${t('danger')}; }
${root} .sn-form-status[data-state="ok"] { color: ${t('success')}; }
`;

// Sends a form to its handler and shows the handler's answer; without script the browser posts it itself.
const formJs = (selector, onSuccess = '') => `
(function () {
  for (const form of document.querySelectorAll('${selector}')) {
    const status = form.querySelector('.sn-form-status');
    const submit = form.querySelector('button[type="submit"]');
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      for (const field of form.querySelectorAll('input, textarea, select')) {
        field.setAttribute('aria-invalid', field.checkValidity() ? 'false' : 'true');
      }
      if (!form.reportValidity()) return;
      submit.disabled = true;
      status.removeAttribute('data-state');
      status.textContent = 'Sending\\u2026';
      fetch(form.getAttribute('action'), { method: 'POST', body: new FormData(form), headers: { Accept: 'application/json' } })
        .then((response) => response.json())
        .then((answer) => {
          const ok = answer && answer.success === true;
          status.setAttribute('data-state', ok ? 'ok' : 'error');
          status.textContent = answer && typeof answer.message === 'string' ? answer.message : '';
          if (ok) {
            form.reset();${onSuccess}
          }
        })
        .catch(() => {
          status.setAttribute('data-state', 'error');
          status.textContent = 'The form could not be sent. Please check your connection and try again.';
        })
        .finally(() => {
          submit.disabled = false;
        });
    });
  }
})();
`;

const textHelpers = `
    $text = static function ($value): string {
        return is_string($value) ? trim($value) : '';
    };
    // Length in characters; text that is not valid UTF-8 counts as too long.
    $length = static function (string $value): int {
        return preg_match('//u', $value) === 1 ? (int) preg_match_all('/./us', $value) : PHP_INT_MAX;
    };`;

const column = (name, type, o = {}) => ({
  name,
  type,
  nullable: o.nullable ?? false,
  default: o.default ?? null,
  primaryKey: o.primaryKey ?? false,
});
const idColumn = column('id', 'INTEGER', { primaryKey: true });

export default [
  {
    id: 'contact-form',
    name: 'Contact form',
    category: 'Forms',
    subcategory: 'Contact',
    description:
      'Name, email, optional phone and message with a privacy checkbox, sent to the contact handler with the answer shown in place.',
    tags: ['contact', 'form', 'enquiry', 'message', 'email'],
    archetypes: ['small-business-landing', 'portfolio', 'personal-site'],
    provides: ['linked.trigger'],
    requires: ['contact-form-handler'],
    parameters: [
      P.string('heading', 'Heading', 'Send us a message', 'The heading over the form.'),
      P.string('route', 'Handler address', '/contact', 'The route of the contact handler the form posts to.', {
        group: 'Behaviour',
        required: true,
      }),
      P.url('privacy_url', 'Privacy page', 'privacy.html', 'The page the privacy checkbox links to.'),
      P.string('button_label', 'Button text', 'Send message', 'The text of the send button.'),
      P.number(
        'max_length',
        'Longest message',
        4000,
        "The most characters a message may have; keep it equal to the handler's limit.",
        { group: 'Behaviour', min: 100, max: 20000, step: 100 },
      ),
    ],
    hooks: hooks(
      'css.layout',
      'css.selector',
      'dom.event',
      'dom.attribute',
      'js.validate',
      'js.promise',
      'net.fetch',
      'linked.trigger',
      'a11y.label',
      'a11y.live',
    ),
    code: {
      html: `
<form class="sn-contact" action="{{route}}" method="post">
  <h2>{{heading}}</h2>
  <div class="sn-field">
    <label for="{{id}}-name">Your name</label>
    <input id="{{id}}-name" name="name" type="text" autocomplete="name" required maxlength="120">
  </div>
  <div class="sn-field">
    <label for="{{id}}-email">Email address</label>
    <input id="{{id}}-email" name="email" type="email" autocomplete="email" required>
  </div>
  <div class="sn-field">
    <label for="{{id}}-phone">Phone <span class="sn-field__hint">(optional)</span></label>
    <input id="{{id}}-phone" name="phone" type="tel" autocomplete="tel" maxlength="40">
  </div>
  <div class="sn-field">
    <label for="{{id}}-message">Message</label>
    <textarea id="{{id}}-message" name="message" required maxlength="{{max_length}}"></textarea>
  </div>
  <div class="sn-field">
    <label><input type="checkbox" name="privacy" value="yes" required> I agree that you keep my message to answer it, as the <a href="{{privacy_url}}">privacy page</a> explains.</label>
  </div>
  <button type="submit">{{button_label}}</button>
  <p class="sn-form-status" role="status" aria-live="polite"></p>
</form>
`,
      css: formCss('.sn-contact'),
      js: formJs('form.sn-contact'),
    },
  },
  {
    id: 'contact-form-handler',
    name: 'Contact form handler',
    category: 'Forms',
    subcategory: 'Handlers',
    description:
      "Receives the contact form on the server, checks every field again and stores the message in the site's database.",
    tags: ['contact', 'handler', 'php', 'database', 'form processing'],
    archetypes: ['small-business-landing', 'portfolio', 'personal-site'],
    provides: ['handler'],
    dependencies: ['PDO'],
    handler: {
      route: '/contact',
      method: 'POST',
      schema: [
        {
          name: 'contact_messages',
          columns: [
            idColumn,
            column('name', 'TEXT'),
            column('email', 'TEXT'),
            column('phone', 'TEXT', { nullable: true }),
            column('message', 'TEXT'),
            column('received_at', 'TEXT'),
          ],
          indexes: [{ name: 'contact_messages_received', columns: ['received_at'], unique: false }],
        },
      ],
    },
    hooks: hooks('php.handler', 'db.schema', 'db.query', 'js.validate'),
    renders_no_visible_text: true,
    code: {
      php: `
function mx_handler_contact_form_handler(array $input)
{${textHelpers}
    $name = $text($input['name'] ?? null);
    $email = $text($input['email'] ?? null);
    $phone = $text($input['phone'] ?? null);
    $message = $text($input['message'] ?? null);
    if ($name === '' || $email === '' || $message === '') {
        return ['success' => false, 'message' => 'Please fill in your name, email address and message.'];
    }
    if (filter_var($email, FILTER_VALIDATE_EMAIL) === false) {
        return ['success' => false, 'message' => 'Please check your email address.'];
    }
    if ($length($name) > 120 || $length($phone) > 40 || $length($message) > 4000) {
        return ['success' => false, 'message' => 'Your message is too long. Please shorten it and try again.'];
    }
    try {
        mx_db_insert('contact_messages', [
            'name' => $name,
            'email' => $email,
            'phone' => $phone === '' ? null : $phone,
            'message' => $message,
            'received_at' => gmdate('Y-m-d H:i:s'),
        ]);
    } catch (Throwable $error) {
        return ['success' => false, 'message' => 'Your message could not be saved. Please try again later, or call us.'];
    }
    return ['success' => true, 'message' => 'Thank you. We have your message and will answer within one working day.'];
}
`,
      sql: `
CREATE TABLE IF NOT EXISTS contact_messages (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL,
  phone TEXT,
  message TEXT NOT NULL,
  received_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS contact_messages_received ON contact_messages (received_at);
`,
    },
  },
  {
    id: 'newsletter-form',
    name: 'Newsletter sign-up',
    category: 'Forms',
    subcategory: 'Newsletter',
    description: 'A compact email sign-up with a short promise about how often you write, for footers and sidebars.',
    tags: ['newsletter', 'email', 'sign up', 'subscribe', 'mailing list'],
    archetypes: ['small-business-landing', 'blog', 'personal-site'],
    requires: ['newsletter-signup-handler'],
    parameters: [
      P.string('heading', 'Heading', 'Get the monthly letter', 'The heading over the field.'),
      P.string(
        'promise',
        'Promise',
        'One email a month with new work and offers. Unsubscribe any time.',
        'A line about what subscribers receive.',
      ),
      P.string('route', 'Handler address', '/newsletter', 'The route of the newsletter handler.', {
        group: 'Behaviour',
        required: true,
      }),
      P.string('button_label', 'Button text', 'Subscribe', 'The text of the button.'),
    ],
    hooks: hooks('css.layout', 'dom.event', 'js.validate', 'net.fetch', 'a11y.live'),
    code: {
      html: `
<form class="sn-newsletter" action="{{route}}" method="post">
  <h2>{{heading}}</h2>
  <p class="sn-newsletter__promise">{{promise}}</p>
  <div class="sn-newsletter__row">
    <label class="sn-newsletter__label" for="{{id}}-email">Email address</label>
    <input id="{{id}}-email" name="email" type="email" autocomplete="email" required>
    <button type="submit">{{button_label}}</button>
  </div>
  <p class="sn-form-status" role="status" aria-live="polite"></p>
</form>
`,
      css: `${formCss('.sn-newsletter')}
.sn-newsletter__promise { color: ${t('text-muted')}; margin: 0 0 ${t('space-md')}; }
.sn-newsletter__row { display: flex; flex-wrap: wrap; gap: ${t('space-sm')}; align-items: center; }
.sn-newsletter__row input { flex: 1 1 14rem; width: auto; }
.sn-newsletter__label { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); }
`,
      js: formJs('form.sn-newsletter'),
    },
  },
  {
    id: 'newsletter-signup-handler',
    name: 'Newsletter sign-up handler',
    category: 'Forms',
    subcategory: 'Handlers',
    description:
      'Stores newsletter addresses once each, lower-cased, and answers kindly when an address is already on the list.',
    tags: ['newsletter', 'handler', 'php', 'subscribers', 'database'],
    archetypes: ['small-business-landing', 'blog', 'personal-site'],
    provides: ['handler'],
    dependencies: ['PDO'],
    handler: {
      route: '/newsletter',
      method: 'POST',
      schema: [
        {
          name: 'newsletter_subscribers',
          columns: [idColumn, column('email', 'TEXT'), column('subscribed_at', 'TEXT')],
          indexes: [{ name: 'newsletter_subscribers_email', columns: ['email'], unique: true }],
        },
      ],
    },
    hooks: hooks('php.handler', 'db.schema', 'db.query', 'js.validate'),
    renders_no_visible_text: true,
    code: {
      php: `
function mx_handler_newsletter_signup_handler(array $input)
{
    $email = is_string($input['email'] ?? null) ? strtolower(trim($input['email'])) : '';
    if ($email === '' || strlen($email) > 254 || filter_var($email, FILTER_VALIDATE_EMAIL) === false) {
        return ['success' => false, 'message' => 'Please enter a valid email address.'];
    }
    try {
        $existing = mx_db_query('SELECT id FROM newsletter_subscribers WHERE email = :email', ['email' => $email]);
        if (count($existing) > 0) {
            return ['success' => true, 'message' => 'You are already on the list. Thank you!'];
        }
        mx_db_insert('newsletter_subscribers', ['email' => $email, 'subscribed_at' => gmdate('Y-m-d H:i:s')]);
    } catch (Throwable $error) {
        return ['success' => false, 'message' => 'The sign-up could not be saved. Please try again later.'];
    }
    return ['success' => true, 'message' => 'Thank you for subscribing. The next letter comes at the start of the month.'];
}
`,
      sql: `
CREATE TABLE IF NOT EXISTS newsletter_subscribers (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL,
  subscribed_at TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS newsletter_subscribers_email ON newsletter_subscribers (email);
`,
    },
  },
  {
    id: 'login-form',
    name: 'Sign-in form',
    category: 'Forms',
    subcategory: 'Accounts',
    description:
      "Email and password sign-in for a members' area, with a show-password button, sent to the sign-in handler.",
    tags: ['login', 'sign in', 'members', 'password', 'account'],
    archetypes: ['small-business-landing', 'personal-site'],
    requires: ['login-handler'],
    parameters: [
      P.string('heading', 'Heading', 'Members sign in', 'The heading over the form.'),
      P.string('route', 'Handler address', '/login', 'The route of the sign-in handler.', {
        group: 'Behaviour',
        required: true,
      }),
      P.url('success_url', 'After signing in', 'members.html', 'The page the visitor goes to once signed in.'),
      P.url(
        'reset_url',
        'Forgotten password page',
        'reset-password.html',
        'Where the "forgotten your password" link leads.',
      ),
    ],
    hooks: hooks(
      'css.layout',
      'dom.event',
      'dom.attribute',
      'js.validate',
      'net.fetch',
      'auth.login',
      'a11y.label',
      'a11y.live',
    ),
    code: {
      html: `
<form class="sn-login" action="{{route}}" method="post" data-success-url="{{success_url}}">
  <h2>{{heading}}</h2>
  <div class="sn-field">
    <label for="{{id}}-email">Email address</label>
    <input id="{{id}}-email" name="email" type="email" autocomplete="username" required>
  </div>
  <div class="sn-field">
    <label for="{{id}}-password">Password</label>
    <div class="sn-login__password">
      <input id="{{id}}-password" name="password" type="password" autocomplete="current-password" required>
      <button type="button" class="sn-login__reveal" aria-controls="{{id}}-password" aria-pressed="false">Show</button>
    </div>
  </div>
  <button type="submit">Sign in</button>
  <p class="sn-login__reset"><a href="{{reset_url}}">Forgotten your password?</a></p>
  <p class="sn-form-status" role="status" aria-live="polite"></p>
</form>
`,
      css: `${formCss('.sn-login')}
.sn-login { max-width: 24rem; }
.sn-login__password { display: flex; gap: ${t('space-xs')}; }
.sn-login__reveal { padding: 0 ${t('space-md')}; border: 1px solid ${t('border')}; border-radius: ${t('radius-md')}; background: ${t('surface-alt')}; color: ${t('text')}; font: inherit; cursor: pointer; }
.sn-login__reset a { color: ${t('brand-primary')}; }
`,
      js: `
(function () {
  for (const button of document.querySelectorAll('.sn-login__reveal')) {
    const field = document.getElementById(button.getAttribute('aria-controls'));
    if (!field) continue;
    button.addEventListener('click', () => {
      const show = field.type === 'password';
      field.type = show ? 'text' : 'password';
      button.setAttribute('aria-pressed', show ? 'true' : 'false');
      button.textContent = show ? 'Hide' : 'Show';
    });
  }
})();
${formJs(
  'form.sn-login',
  `
            const next = form.getAttribute('data-success-url');
            if (next) window.location.assign(next);`,
)}`,
    },
  },
  {
    id: 'login-handler',
    name: 'Sign-in handler',
    category: 'Forms',
    subcategory: 'Handlers',
    description:
      'Checks an email and password against stored password hashes and starts a fresh session; every refusal reads the same.',
    tags: ['login', 'authentication', 'session', 'password hash', 'php'],
    archetypes: ['small-business-landing', 'personal-site'],
    provides: ['handler'],
    dependencies: ['PDO', 'php-session'],
    handler: {
      route: '/login',
      method: 'POST',
      schema: [
        {
          name: 'site_users',
          columns: [idColumn, column('email', 'TEXT'), column('password_hash', 'TEXT'), column('created_at', 'TEXT')],
          indexes: [{ name: 'site_users_email', columns: ['email'], unique: true }],
        },
      ],
    },
    hooks: hooks('php.handler', 'db.schema', 'db.query', 'db.session', 'auth.login', 'auth.session', 'auth.hash'),
    renders_no_visible_text: true,
    code: {
      php: `
function mx_handler_login_handler(array $input)
{
    $email = is_string($input['email'] ?? null) ? strtolower(trim($input['email'])) : '';
    $password = is_string($input['password'] ?? null) ? $input['password'] : '';
    // One answer for every refusal, so the form never tells which addresses have accounts.
    $refused = ['success' => false, 'message' => 'That email address and password do not match an account.'];
    if ($email === '' || $password === '' || strlen($password) > 1024) {
        return $refused;
    }
    try {
        $rows = mx_db_query('SELECT id, password_hash FROM site_users WHERE email = :email', ['email' => $email]);
    } catch (Throwable $error) {
        return ['success' => false, 'message' => 'Signing in is not available right now. Please try again later.'];
    }
    $found = count($rows) === 1;
    // Without an account a stand-in hash is still checked, so both paths take about as long.
    $hash = $found ? (string) $rows[0]['password_hash'] : '$2y$10$gsCwaIVvyTwfC73iaKYOtuji4sLEXKtNqrxH.Dem5xoXbaWk2RKgy';
    if (!password_verify($password, $hash) || !$found) {
        return $refused;
    }
    $userId = (int) $rows[0]['id'];
    if (password_needs_rehash($hash, PASSWORD_DEFAULT)) {
        try {
            mx_db_query('UPDATE site_users SET password_hash = :hash WHERE id = :id', ['hash' => password_hash($password, PASSWORD_DEFAULT), 'id' => $userId]);
        } catch (Throwable $error) {
            // The old hash still works; it is upgraded at the next sign-in.
        }
    }
    if (session_status() !== PHP_SESSION_ACTIVE) {
        session_start([
            'cookie_httponly' => true,
            'cookie_samesite' => 'Lax',
            'cookie_secure' => !empty($_SERVER['HTTPS']) && $_SERVER['HTTPS'] !== 'off',
            'use_strict_mode' => true,
        ]);
    }
    // A new session id on every sign-in, so an id planted before signing in is worthless.
    session_regenerate_id(true);
    $_SESSION['mx_user_id'] = $userId;
    $_SESSION['mx_signed_in_at'] = time();
    return ['success' => true, 'message' => 'Welcome back. Taking you to the members\\' area\u2026'];
}
`,
      sql: `
CREATE TABLE IF NOT EXISTS site_users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS site_users_email ON site_users (email);
-- Accounts are added by the site owner. Make the hash with PHP's password_hash(), for example:
--   php -r "echo password_hash('a long passphrase', PASSWORD_DEFAULT), PHP_EOL;"
-- then: INSERT INTO site_users (email, password_hash, created_at) VALUES ('name@example.com', '<hash>', '2026-01-01 00:00:00');
`,
    },
  },
  {
    id: 'booking-request-form',
    name: 'Booking request form',
    category: 'Forms',
    subcategory: 'Bookings',
    description:
      'Asks for a preferred date and one or more services from a searchable list, then sends the request to the booking handler.',
    tags: ['booking', 'appointment', 'reservation', 'services', 'date'],
    archetypes: ['small-business-landing'],
    dependencies: ['tom-select'],
    requires: ['booking-request-handler'],
    parameters: [
      P.string('heading', 'Heading', 'Request an appointment', 'The heading over the form.'),
      P.string('route', 'Handler address', '/booking', 'The route of the booking handler.', {
        group: 'Behaviour',
        required: true,
      }),
      P.string('service_1', 'First service', 'Haircut', 'A service the visitor can pick.', { group: 'Services' }),
      P.string('service_2', 'Second service', 'Colour', 'A service the visitor can pick.', { group: 'Services' }),
      P.string('service_3', 'Third service', 'Beard trim', 'A service the visitor can pick.', { group: 'Services' }),
      P.string('service_4', 'Fourth service', 'Wash and blow-dry', 'A service the visitor can pick.', {
        group: 'Services',
      }),
      P.number('max_services', 'Most services per booking', 3, 'How many services one request may hold.', {
        group: 'Behaviour',
        min: 1,
        max: 4,
        step: 1,
      }),
    ],
    hooks: hooks(
      'css.layout',
      'dom.query',
      'dom.event',
      'js.validate',
      'data.date',
      'net.fetch',
      'a11y.label',
      'a11y.live',
    ),
    code: {
      html: `
<form class="sn-booking" action="{{route}}" method="post" data-max-services="{{max_services}}">
  <h2>{{heading}}</h2>
  <div class="sn-field">
    <label for="{{id}}-name">Your name</label>
    <input id="{{id}}-name" name="name" type="text" autocomplete="name" required>
  </div>
  <div class="sn-field">
    <label for="{{id}}-email">Email address</label>
    <input id="{{id}}-email" name="email" type="email" autocomplete="email" required>
  </div>
  <div class="sn-field">
    <label id="{{id}}-services-label" for="{{id}}-services">Services <span class="sn-field__hint">(up to {{max_services}})</span></label>
    <select id="{{id}}-services" name="services[]" multiple required aria-labelledby="{{id}}-services-label">
      <option>{{service_1}}</option>
      <option>{{service_2}}</option>
      <option>{{service_3}}</option>
      <option>{{service_4}}</option>
    </select>
  </div>
  <div class="sn-field">
    <label for="{{id}}-date">Preferred date</label>
    <input id="{{id}}-date" name="preferred_date" type="date" required>
  </div>
  <div class="sn-field">
    <label for="{{id}}-notes">Anything we should know? <span class="sn-field__hint">(optional)</span></label>
    <textarea id="{{id}}-notes" name="notes" maxlength="1000"></textarea>
  </div>
  <button type="submit">Send request</button>
  <p class="sn-form-status" role="status" aria-live="polite"></p>
</form>
`,
      css: `${formCss('.sn-booking')}
/* The picker's stylesheet expects a host framework's variables; these rules give it the site's own look. */
.sn-booking .ts-wrapper { width: 100%; }
.sn-booking .ts-control {
  box-sizing: border-box;
  min-height: 2.75rem;
  padding: 0.4rem 0.6rem;
  border: 1px solid ${t('border')};
  border-radius: ${t('radius-md')};
  background: ${t('surface')};
  color: ${t('text')};
  display: flex;
  flex-wrap: wrap;
  align-items: center;
  gap: ${t('space-xs')};
}
.sn-booking .ts-control input { border: 0; padding: 0.25rem; width: auto; flex: 1 1 6rem; }
.sn-booking .ts-wrapper.focus .ts-control { outline: 3px solid ${t('focus-ring')}; outline-offset: 2px; }
.sn-booking .ts-control .item { padding: 0.15rem 0.5rem; border-radius: ${t('radius-sm')}; background: ${t('surface-alt')}; color: ${t('text')}; }
.sn-booking .ts-dropdown { margin-top: ${t('space-xs')}; border: 1px solid ${t('border')}; border-radius: ${t('radius-md')}; background: ${t('surface')}; color: ${t('text')}; box-shadow: ${t('shadow-md')}; }
.sn-booking .ts-dropdown .option { padding: ${t('space-sm')} ${t('space-md')}; }
.sn-booking .ts-dropdown .active { background: ${t('surface-alt')}; color: ${t('brand-primary')}; }
`,
      js: `
(function () {
  const today = new Date();
  const iso = new Date(today.getTime() - today.getTimezoneOffset() * 60000).toISOString().slice(0, 10);
  for (const form of document.querySelectorAll('form.sn-booking')) {
    const date = form.querySelector('input[type="date"]');
    if (date) date.min = iso;
    const select = form.querySelector('select[multiple]');
    // The searchable picker is an enhancement: the plain multiple select works without it. The picker moves
    // the label over to its own field, so the select it hides keeps its name through aria-labelledby.
    if (select && typeof window.TomSelect === 'function') {
      new window.TomSelect(select, { maxItems: Number(form.getAttribute('data-max-services')) || 3, create: false });
    }
  }
})();
${formJs('form.sn-booking')}`,
    },
  },
  {
    id: 'booking-request-handler',
    name: 'Booking request handler',
    category: 'Forms',
    subcategory: 'Handlers',
    description:
      'Checks and stores appointment requests: known services only, a real date that is not in the past, and a valid email.',
    tags: ['booking', 'handler', 'appointments', 'php', 'database'],
    archetypes: ['small-business-landing'],
    provides: ['handler'],
    dependencies: ['PDO'],
    handler: {
      route: '/booking',
      method: 'POST',
      schema: [
        {
          name: 'booking_requests',
          columns: [
            idColumn,
            column('name', 'TEXT'),
            column('email', 'TEXT'),
            column('services', 'TEXT'),
            column('preferred_date', 'TEXT'),
            column('notes', 'TEXT', { nullable: true }),
            column('status', 'TEXT', { default: "'new'" }),
            column('received_at', 'TEXT'),
          ],
          indexes: [{ name: 'booking_requests_date', columns: ['preferred_date'], unique: false }],
        },
      ],
    },
    hooks: hooks('php.handler', 'db.schema', 'db.query', 'js.validate', 'data.date'),
    renders_no_visible_text: true,
    code: {
      php: `
function mx_handler_booking_request_handler(array $input)
{${textHelpers}
    $name = $text($input['name'] ?? null);
    $email = $text($input['email'] ?? null);
    $date = $text($input['preferred_date'] ?? null);
    $notes = $text($input['notes'] ?? null);
    $offered = array_map('trim', explode('|', 'Haircut|Colour|Beard trim|Wash and blow-dry'));
    $asked = $input['services'] ?? [];
    if (is_string($asked)) {
        $asked = [$asked];
    }
    if (!is_array($asked)) {
        $asked = [];
    }
    $services = [];
    foreach ($asked as $service) {
        if (is_string($service) && in_array(trim($service), $offered, true)) {
            $services[trim($service)] = true;
        }
    }
    if ($name === '' || filter_var($email, FILTER_VALIDATE_EMAIL) === false) {
        return ['success' => false, 'message' => 'Please give your name and a valid email address.'];
    }
    if (count($services) === 0 || count($services) > 3 || count($services) !== count($asked)) {
        return ['success' => false, 'message' => 'Please choose between one and 3 of the services listed.'];
    }
    $day = DateTimeImmutable::createFromFormat('!Y-m-d', $date);
    if ($day === false || $day->format('Y-m-d') !== $date || $day < new DateTimeImmutable('today')) {
        return ['success' => false, 'message' => 'Please pick a date from today onwards.'];
    }
    if ($length($name) > 120 || $length($notes) > 1000) {
        return ['success' => false, 'message' => 'Some of your answers are too long. Please shorten them.'];
    }
    try {
        mx_db_insert('booking_requests', [
            'name' => $name,
            'email' => $email,
            'services' => implode(', ', array_keys($services)),
            'preferred_date' => $date,
            'notes' => $notes === '' ? null : $notes,
            'received_at' => gmdate('Y-m-d H:i:s'),
        ]);
    } catch (Throwable $error) {
        return ['success' => false, 'message' => 'Your request could not be saved. Please try again later, or call us.'];
    }
    return ['success' => true, 'message' => 'Thank you. We will confirm a time by email within a day.'];
}
`,
      sql: `
CREATE TABLE IF NOT EXISTS booking_requests (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL,
  services TEXT NOT NULL,
  preferred_date TEXT NOT NULL,
  notes TEXT,
  status TEXT NOT NULL DEFAULT 'new',
  received_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS booking_requests_date ON booking_requests (preferred_date);
`,
    },
  },
  {
    id: 'file-upload-endpoint',
    name: 'Picture upload action',
    category: 'Actions',
    subcategory: 'Server',
    description:
      'A server-side action for a form with a file field: stores one uploaded picture under a random name and shows the answer in the chosen element.',
    tags: ['upload', 'file', 'picture', 'endpoint', 'linked action'],
    archetypes: ['small-business-landing', 'portfolio'],
    provides: ['linked.endpoint', 'linked.target'],
    requires: ['linked.trigger'],
    code_scope: 'fragment',
    handler: {
      route: '/upload',
      method: 'POST',
      schema: [
        {
          name: 'uploads',
          columns: [
            idColumn,
            column('stored_name', 'TEXT'),
            column('original_name', 'TEXT'),
            column('mime', 'TEXT'),
            column('bytes', 'INTEGER'),
            column('uploaded_at', 'TEXT'),
          ],
          indexes: [{ name: 'uploads_stored_name', columns: ['stored_name'], unique: true }],
        },
      ],
    },
    hooks: hooks('php.handler', 'net.upload', 'db.schema', 'db.query', 'js.promise', 'linked.endpoint'),
    code: {
      js: `
response.json()
  .then((answer) => {
    if (target) target.textContent = answer && typeof answer.message === 'string' ? answer.message : '';
  })
  .catch(() => {
    if (target) target.textContent = 'The upload could not be confirmed. Please try again.';
  });
`,
      php: `
function mx_handler_file_upload_endpoint(array $input)
{
    $file = $_FILES['picture'] ?? null;
    if (!is_array($file) || !isset($file['error']) || is_array($file['error'])) {
        return ['success' => false, 'message' => 'Choose one picture to upload.'];
    }
    if ($file['error'] === UPLOAD_ERR_INI_SIZE || $file['error'] === UPLOAD_ERR_FORM_SIZE) {
        return ['success' => false, 'message' => 'That picture is too large.'];
    }
    if ($file['error'] !== UPLOAD_ERR_OK) {
        return ['success' => false, 'message' => 'The picture did not arrive. Please try again.'];
    }
    if ((int) $file['size'] <= 0 || (int) $file['size'] > 4096 * 1024) {
        return ['success' => false, 'message' => 'That picture is too large.'];
    }
    // The type is read from the file's own bytes; the name and type the browser sent are not trusted.
    $kinds = [IMAGETYPE_JPEG => 'jpg', IMAGETYPE_PNG => 'png', IMAGETYPE_GIF => 'gif', IMAGETYPE_WEBP => 'webp'];
    $info = @getimagesize((string) $file['tmp_name']);
    if ($info === false || !isset($kinds[$info[2]])) {
        return ['success' => false, 'message' => 'Only JPEG, PNG, GIF and WebP pictures can be uploaded.'];
    }
    if (!is_uploaded_file((string) $file['tmp_name'])) {
        return ['success' => false, 'message' => 'The picture did not arrive. Please try again.'];
    }
    $folder = __DIR__ . '/uploads';
    if (!is_dir($folder) && !mkdir($folder, 0755, true) && !is_dir($folder)) {
        return ['success' => false, 'message' => 'The picture could not be stored. Please try again later.'];
    }
    $stored = bin2hex(random_bytes(16)) . '.' . $kinds[$info[2]];
    if (!move_uploaded_file((string) $file['tmp_name'], $folder . '/' . $stored)) {
        return ['success' => false, 'message' => 'The picture could not be stored. Please try again later.'];
    }
    try {
        mx_db_insert('uploads', [
            'stored_name' => $stored,
            'original_name' => substr(basename((string) ($file['name'] ?? '')), 0, 200),
            'mime' => $info['mime'],
            'bytes' => (int) $file['size'],
            'uploaded_at' => gmdate('Y-m-d H:i:s'),
        ]);
    } catch (Throwable $error) {
        @unlink($folder . '/' . $stored);
        return ['success' => false, 'message' => 'The picture could not be recorded. Please try again later.'];
    }
    return ['success' => true, 'message' => 'Thank you, your picture arrived.'];
}
`,
      sql: `
CREATE TABLE IF NOT EXISTS uploads (
  id INTEGER PRIMARY KEY,
  stored_name TEXT NOT NULL,
  original_name TEXT NOT NULL,
  mime TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  uploaded_at TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS uploads_stored_name ON uploads (stored_name);
`,
    },
  },
];
