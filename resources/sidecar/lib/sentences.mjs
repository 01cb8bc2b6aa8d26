// What the browser automation and the browser launcher say, turned into the sentences a person reads: no
// "page.goto:" prefixes, call logs, shell lines or terminal colours reach the import dialog.

// eslint-disable-next-line no-control-regex
const ANSI = /\u001b\[[0-9;]*[A-Za-z]/g;
// The status marks a terminal spinner puts before its text, with the plain "i" and "!" of a terminal without symbols.
const SYMBOLS = /^(?:[\s✓✔✗✖⚠ℹ→•·*\-–—>!]|i (?=[A-Z]))+/u;

const NET_REASONS = [
  [/ERR_NAME_NOT_RESOLVED/, 'its host name could not be found'],
  [/ERR_CONNECTION_REFUSED/, 'nothing answered there: the connection was refused'],
  [/ERR_CONNECTION_(RESET|CLOSED|ABORTED)/, 'the connection was dropped before the page arrived'],
  [/ERR_CONNECTION_TIMED_OUT|ERR_TIMED_OUT/, 'the connection timed out'],
  [/ERR_ADDRESS_UNREACHABLE|ERR_INTERNET_DISCONNECTED|ERR_NETWORK_/, 'the network could not reach it'],
  [/ERR_CERT_|ERR_SSL_/, 'its security certificate could not be trusted'],
  [/ERR_TOO_MANY_REDIRECTS/, 'it redirected too many times'],
  [/ERR_ABORTED|NS_BINDING_ABORTED/, 'loading it was cut short'],
  [/ERR_EMPTY_RESPONSE/, 'the server closed the connection without an answer'],
  [/ERR_[A-Z_]+/, 'the browser could not load it'],
];

/** The one line of an automation error that says what happened, without prefixes, logs or colours. */
function bareLine(text) {
  const plain = String(text ?? '').replace(ANSI, '');
  const head = plain.split(/\n|={3,}|Call log:/)[0] ?? '';
  return head
    .replace(/^\s*(?:(?:page|frame|browserType|browser|context|locator|elementHandle)\.[A-Za-z]+|[A-Za-z]*Error): /, '')
    .replace(SYMBOLS, '')
    .replace(/\s+/g, ' ')
    .trim();
}

/** Why loading the page failed, as a clause ("the page did not finish loading within 90 seconds"), or null. */
export function loadReason(text) {
  const raw = String(text ?? '');
  const timeout = /Timeout (\d+)ms exceeded/i.exec(raw);
  if (timeout) return `the page did not finish loading within ${Math.round(Number(timeout[1]) / 1000)} seconds`;
  for (const [pattern, clause] of NET_REASONS) if (pattern.test(raw)) return clause;
  return null;
}

/** A launch failure of the browser, as one sentence. */
export function launchSentence(error) {
  const raw = String(error?.message ?? error ?? '');
  if (/ENOENT|not found|No such file/i.test(raw))
    return 'The browser could not be started because its program was not found. Install the browser again from the import dialog, then try again.';
  if (/EACCES|permission denied/i.test(raw))
    return 'The browser could not be started because its program may not be run here. Install the browser again from the import dialog, then try again.';
  if (/Timeout \d+ms exceeded/i.test(raw))
    return 'The browser did not start in time. Close other programs that use much memory, then try again.';
  return 'The browser stopped while it was starting, before it could open the page. Install the browser again from the import dialog, then try again.';
}

/** A line for the progress list: a sentence, or null for automation noise that says nothing to a person. */
export function progressSentence(text) {
  const raw = String(text ?? '');
  const reason = loadReason(raw);
  if (reason !== null && /page\.|goto|navigat|net::|Timeout/i.test(raw)) {
    return `The page is not answering as expected: ${reason}.`;
  }
  const plain = raw.replace(ANSI, '').replace(SYMBOLS, '');
  // Stack lines, call logs, the launcher's shell lines, and the package's own redirect lines (the extraction says
  // where the page went in a sentence of its own).
  if (/^\s*at\s|Call log:|={3,}|^\s*-\s/.test(plain)) return null;
  if (/Failed to launch|browserType\.|\/bin\/|exec:|^(From|To):\s|redirected/i.test(plain)) return null;
  const line = bareLine(raw);
  if (line === '' || !/[A-Za-z]/.test(line)) return null;
  const capital = line[0].toUpperCase() + line.slice(1);
  return /[.!?…:]$/.test(capital) ? capital : `${capital}.`;
}

/** Why the extraction failed, as one sentence that names the address. */
export function failureSentence(error, address) {
  const raw = String(error?.message ?? error ?? '');
  const reason = loadReason(raw);
  if (reason !== null) return { code: 'fetch_failed', message: `The page at ${address} could not be read: ${reason}.` };
  const line = bareLine(raw) || 'no reason was given';
  const clause = line[0].toLowerCase() + line.slice(1).replace(/[.!?]+$/, '');
  return { code: 'extract_failed', message: `The design tokens of ${address} could not be extracted: ${clause}.` };
}
