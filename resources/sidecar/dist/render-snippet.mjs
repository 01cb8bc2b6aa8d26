// Built by scripts/sidecar/build.mjs from scripts/sidecar/render-snippet.ts: edit the source, not this file.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
// src/ir/own.ts
function hasOwn(record, key) {
	return Object.prototype.hasOwnProperty.call(record, key);
}
/** A plain object (not null, not an array). */
function isPlainRecord(value) {
	return typeof value === "object" && value !== null && !Array.isArray(value);
}
// src/corpus/templateEscaping.ts
const FORBIDDEN_URL_SCHEMES = [
	"javascript:",
	"vbscript:",
	"data:text/html"
];
const NUMBER_LITERAL = /^-?(?:[0-9]+(?:\.[0-9]+)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/;
/** An inert literal for a bare code position: a plain decimal number (with exponent) or true or false. */
function isJsNumberLiteral(value) {
	return value === "true" || value === "false" || NUMBER_LITERAL.test(value);
}
const CHARACTER_REFERENCE = /&#[xX]([0-9a-fA-F]+);?|&#([0-9]+);?|&(colon|semi);?|&amp;?/gi;
const CONTROL_CHARACTERS = /\p{Cc}/gu;
/** The character a numeric reference names; padding zeros count for nothing, an impossible code is U+FFFD. */
function codePointText(digits, radix) {
	const significant = digits.replace(/^0+/, "");
	if (significant.length > 8) return "�";
	const code = significant === "" ? 0 : parseInt(significant, radix);
	return code <= 1114111 ? String.fromCodePoint(code) : "�";
}
function decodeReferences(value) {
	return value.replace(CHARACTER_REFERENCE, (_match, hex, decimal, named) => {
		if (hex !== void 0) return codePointText(hex, 16);
		if (decimal !== void 0) return codePointText(decimal, 10);
		return named !== void 0 ? ":" : "&";
	});
}
/**
* Whether a URL would run script: trimmed, character references decoded, control characters removed, it
* begins (in any case) with "javascript:", "vbscript:" or "data:text/html". A blank value is not forbidden.
*/
function hasForbiddenUrlScheme(value) {
	const trimmed = String(value).trim();
	if (trimmed === "") return false;
	const plain = decodeReferences(trimmed).replace(CONTROL_CHARACTERS, "").trimStart().toLowerCase();
	return FORBIDDEN_URL_SCHEMES.some((scheme) => plain.startsWith(scheme));
}
function preview(value) {
	return value.slice(0, 60);
}
const TEXT_SPECIALS = /[&<>]/;
const ATTRIBUTE_SPECIALS = /[&<>"']/;
function escapeHtmlText(value) {
	if (typeof value === "string" && !TEXT_SPECIALS.test(value)) return value;
	return value.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}
/** Attribute escaping without the scheme refusal: for values that are not URLs (alt, title, data). */
function escapeHtmlAttribute(value) {
	if (typeof value === "string" && !ATTRIBUTE_SPECIALS.test(value)) return value;
	return escapeHtmlText(value).replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}
/** A declaration value that cannot open a comment, end the declaration or leave the block. */
function cleanCssValue(value) {
	let text = value;
	for (;;) {
		const next = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/\/\*|\*\//g, "").replace(/[;{}<>]/g, "");
		if (next === text) return text;
		text = next;
	}
}
function escapeCssString(value) {
	return value.replace(/\\/g, "\\\\").replace(/"/g, "\\\"").replace(/'/g, "\\'").replace(/\r\n|\r|\n|\f/g, (line) => line === "\f" ? "\\C " : "\\A ").replace(/</g, "\\3c ").replace(/>/g, "\\3e ");
}
const URL_SAFE = /[A-Za-z0-9\-_.!~*;,/?:@&=+$#]/;
function escapeCssUrl(value) {
	let out = "";
	for (const char of value) {
		if (URL_SAFE.test(char)) {
			out += char;
			continue;
		}
		for (const byte of new TextEncoder().encode(char)) out += `%${byte.toString(16).toUpperCase().padStart(2, "0")}`;
	}
	return out;
}
function escapeJsString(value) {
	return value.replace(/\\/g, "\\\\").replace(/'/g, "\\'").replace(/"/g, "\\\"").replace(/`/g, "\\`").replace(/\$\{/g, "\\${").replace(/\n/g, "\\n").replace(/\r/g, "\\r").replace(/</g, "\\u003c");
}
/**
* One value escaped for one context. Throws a plain error for a URL with a forbidden scheme in an attribute
* or url(), and for anything but an inert literal in a bare code position.
*/
function escapeFor(value, context) {
	const text = String(value);
	if ((context === "html-attribute" || context === "css-url") && hasForbiddenUrlScheme(text)) throw new Error(`refused URL with a forbidden scheme, received: ${preview(text)}`);
	switch (context) {
		case "html-text": return escapeHtmlText(text);
		case "html-attribute": return escapeHtmlAttribute(text);
		case "css-value": return cleanCssValue(text);
		case "css-string": return escapeCssString(text);
		case "css-url": return escapeCssUrl(text);
		case "js-string": return escapeJsString(text);
		case "js-number":
			if (!isJsNumberLiteral(text)) throw new Error(`js-number escaping accepts only numeric and boolean literals, received: ${preview(text)}`);
			return text;
		default: return text;
	}
}
const REGEX_AFTER = new Set("(,=:[!&|?{};+-*%~^".split(""));
const REGEX_AFTER_WORDS = /* @__PURE__ */ new Set([
	"return",
	"typeof",
	"case",
	"in",
	"of",
	"delete",
	"void",
	"do",
	"else",
	"yield",
	"await"
]);
const WORD_CHAR = /[A-Za-z0-9_$]/;
function wordEndingAt(text, end) {
	let start = end;
	while (start > 0 && WORD_CHAR.test(text[start - 1])) start -= 1;
	return text.slice(start, end);
}
/**
* Whether the text ends inside an unclosed single-, double- or back-quoted run. Comments and regular
* expression literals are stepped over, so an apostrophe in a comment or a quote in a pattern does not
* open a string.
*/
function endsInsideQuotes(text) {
	return insideQuotesAt(text, [text.length])[0];
}
/**
* For each of the ascending offsets, whether the text cut there ends inside quotes, read in one pass. A step
* of the reading that starts before an offset and ends past it (an escape, a comment, a pattern) never
* opens or closes quotes, so the state where the reading first reaches an offset is the cut text's state.
*/
function insideQuotesAt(text, offsets) {
	const out = [];
	let next = 0;
	let quote = null;
	let lastEnd = -1;
	let i = 0;
	const n = text.length;
	while (i < n) {
		while (next < offsets.length && offsets[next] <= i) {
			out.push(quote !== null);
			next += 1;
		}
		if (next === offsets.length) return out;
		const c = text[i];
		if (quote !== null) {
			if (c === "\\") {
				i += 2;
				continue;
			}
			if (c === quote) {
				quote = null;
				lastEnd = i + 1;
			}
			i += 1;
			continue;
		}
		if (c === "\\") {
			i += 2;
			continue;
		}
		if (c === "\"" || c === "'" || c === "`") {
			quote = c;
			i += 1;
			continue;
		}
		if (c === "/" && text[i + 1] === "/") {
			const newline = text.indexOf("\n", i + 2);
			i = newline < 0 ? n : newline;
			continue;
		}
		if (c === "/" && text[i + 1] === "*") {
			const close = text.indexOf("*/", i + 2);
			i = close < 0 ? n : close + 2;
			continue;
		}
		if (c === "/" && mayOpenRegex(text, lastEnd)) {
			i = endOfRegex(text, i);
			lastEnd = i;
			continue;
		}
		if (!/\s/.test(c)) lastEnd = i + 1;
		i += 1;
	}
	while (out.length < offsets.length) out.push(quote !== null);
	return out;
}
function mayOpenRegex(text, lastEnd) {
	if (lastEnd < 0) return true;
	const last = text[lastEnd - 1];
	if (REGEX_AFTER.has(last)) return true;
	return WORD_CHAR.test(last) && REGEX_AFTER_WORDS.has(wordEndingAt(text, lastEnd));
}
/** Index just past a regular expression literal starting at `start` (its flags included). */
function endOfRegex(text, start) {
	let i = start + 1;
	while (i < text.length) {
		const c = text[i];
		if (c === "\n") return text.length;
		if (c === "\\") {
			i += 2;
			continue;
		}
		if (c === "/") {
			i += 1;
			while (i < text.length && /[a-z]/.test(text[i])) i += 1;
			return i;
		}
		i += 1;
	}
	return text.length;
}
/** The end of an open tag, stepping over quoted attribute values; -1 when it never closes before `end`. */
function endOfOpenTag(text, from, end = text.length) {
	let quote = null;
	for (let i = from; i < end; i += 1) {
		const c = text[i];
		if (quote !== null) {
			if (c === quote) quote = null;
		} else if (c === "\"" || c === "'") quote = c;
		else if (c === ">") return i + 1;
	}
	return -1;
}
/**
* The last script or style block of the text cut at `end` whose closing tag the cut text does not hold; the
* search may start at `from` when nothing before it opens such a block.
*/
function lastUnclosedBlock(lower, name, end, from = 0) {
	let found = null;
	for (;;) {
		const start = lower.indexOf(`<${name}`, from);
		if (start < 0 || start + 1 + name.length > end) return found;
		const tagEnd = endOfOpenTag(lower, start + 1 + name.length, end);
		if (tagEnd < 0) return {
			start,
			contentStart: null
		};
		const close = lower.indexOf(`</${name}>`, tagEnd);
		if (close < 0 || close + name.length + 3 > end) found = {
			start,
			contentStart: tagEnd
		};
		from = tagEnd;
	}
}
function cssContext(text) {
	const url = text.toLowerCase().lastIndexOf("url(");
	if (url >= 0 && !text.includes(")", url)) return "css-url";
	return endsInsideQuotes(text) ? "css-string" : "css-value";
}
/** Inside a tag when an unquoted ">" has not followed the last "<" before `end`. */
function insideTag(text, end) {
	const open = end === 0 ? -1 : text.lastIndexOf("<", end - 1);
	if (open < 0) return false;
	return endOfOpenTag(text, open + 1, end) < 0;
}
/**
* The context in markup cut at `end`, with `lower` the source lowercased and cut at `lowerEnd`: its tags are
* found in place, so reading at many offsets costs no copy of the text before each.
*/
function htmlContext(source, end, lower, lowerEnd, firstScript = 0, firstStyle = 0) {
	const script = lastUnclosedBlock(lower, "script", lowerEnd, firstScript);
	const style = lastUnclosedBlock(lower, "style", lowerEnd, firstStyle);
	const block = script === null ? style : style === null || script.start > style.start ? script : style;
	if (block !== null && block.contentStart !== null) {
		const content = source.slice(block.contentStart, end);
		if (block === script) return endsInsideQuotes(content) ? "js-string" : "js-number";
		return cssContext(content);
	}
	return insideTag(source, end) ? "html-attribute" : "html-text";
}
/**
* The escaping contexts of placeholders at ascending offsets of `source`, as `contextAt` gives them one by
* one. A stylesheet or script is read once for all of them, so a long one with a placeholder in every rule
* costs one pass instead of one pass per placeholder; markup is read in place, with no copy of what precedes
* each offset.
*/
function contextsAt(source, offsets, language) {
	if (language === "text") return offsets.map(() => "plain-text");
	const ascending = offsets.every((offset, k) => k === 0 || offsets[k - 1] <= offset);
	const lower = language === "js" ? source : source.toLowerCase();
	if (lower.length !== source.length) return offsets.map((offset) => contextAt(source, offset, language));
	if (language === "html") {
		const script = lower.indexOf("<script");
		const style = lower.indexOf("<style");
		const none = lower.length;
		return offsets.map((offset) => htmlContext(source, offset, lower, offset, script < 0 ? none : script, style < 0 ? none : style));
	}
	if (!ascending) return offsets.map((offset) => contextAt(source, offset, language));
	const quoted = insideQuotesAt(source, offsets);
	if (language === "js") return quoted.map((inside) => inside ? "js-string" : "js-number");
	let url = -1;
	let close = -1;
	let at = 0;
	return offsets.map((offset, k) => {
		for (; at < offset && at < source.length; at += 1) {
			const c = source.charCodeAt(at);
			if (c === 41) close = at;
			else if (c === 40 && at >= 3 && lower.startsWith("url", at - 3)) url = at - 3;
		}
		if (url >= 0 && close < url) return "css-url";
		return quoted[k] ? "css-string" : "css-value";
	});
}
/** The escaping context of a placeholder at `offset` of `source`. */
function contextAt(source, offset, language) {
	const text = source.slice(0, offset);
	if (language === "text") return "plain-text";
	if (language === "css") return cssContext(text);
	if (language === "js") return endsInsideQuotes(text) ? "js-string" : "js-number";
	const lower = text.toLowerCase();
	return htmlContext(text, text.length, lower, lower.length);
}
// src/corpus/templateLanguage.ts
var TemplateError = class extends Error {
	placeholder;
	available;
	constructor(placeholder, detail, available) {
		const names = available.length === 0 ? "none" : available.join(", ");
		super(`Unknown placeholder ${placeholder}: ${detail}. Available: ${names}`);
		this.name = "TemplateError";
		this.placeholder = placeholder;
		this.available = available;
	}
};
const NAME = "[A-Za-z_][A-Za-z0-9_]*";
const PLACEHOLDER = new RegExp(`\\{\\{\\s*(${NAME})(?::\\s*(${NAME}))?\\s*\\}\\}`, "g");
new RegExp(`\\[\\[(${NAME})\\]\\]`, "g");
/** Every placeholder of the source, in order. */
function findPlaceholders(source) {
	const out = [];
	for (const match of String(source).matchAll(PLACEHOLDER)) {
		const ref = {
			raw: match[0],
			name: match[1],
			offset: match.index ?? 0
		};
		if (match[2] !== void 0) ref.region = match[2];
		out.push(ref);
	}
	return out;
}
function scalarText(value) {
	return typeof value === "number" ? JSON.stringify(value) : String(value);
}
function isScalarValue(value) {
	return typeof value === "string" || typeof value === "number" || typeof value === "boolean";
}
function availableNames(context, optional) {
	const names = isPlainRecord(context.parameters) ? Object.keys(context.parameters) : [];
	if (context.id !== void 0) names.push("id");
	if (context.className !== void 0) names.push("class");
	if (context.children !== void 0 || optional.includes("children")) names.push("children");
	if (isPlainRecord(context.regions)) for (const region of Object.keys(context.regions)) names.push(`region:${region}`);
	return names;
}
const PLAN_LIMIT = 512;
const plans = /* @__PURE__ */ new Map();
function placeholderPlan(text, language) {
	let byText = plans.get(language);
	if (byText === void 0) {
		byText = /* @__PURE__ */ new Map();
		plans.set(language, byText);
	}
	let plan = byText.get(text);
	if (plan === void 0) {
		const refs = findPlaceholders(text);
		const contexts = contextsAt(text, refs.map((ref) => ref.offset), language);
		plan = Object.freeze(refs.map((ref, k) => Object.freeze({
			ref: Object.freeze(ref),
			escaping: contexts[k]
		})));
		if (byText.size >= PLAN_LIMIT) byText.clear();
		byText.set(text, plan);
	}
	return plan;
}
/**
* Renders every placeholder of the source in one pass, each escaped for the context it sits in. Throws
* `TemplateError` for a placeholder that cannot be filled, for markup outside element content and for a
* refused value.
*/
function render(source, context, language, options = {}) {
	const text = String(source);
	const optional = options.optional ?? ["children"];
	const available = availableNames(context, optional);
	const used = [];
	const markUsed = (name) => {
		if (!used.includes(name)) used.push(name);
	};
	const parameters = isPlainRecord(context.parameters) ? context.parameters : {};
	let out = "";
	let last = 0;
	for (const { ref, escaping } of placeholderPlan(text, language)) {
		const fail = (detail) => {
			throw new TemplateError(ref.raw, detail, available);
		};
		const markup = (label, fill) => {
			if (escaping !== "html-text") fail(`${label} is markup and can only land in element content`);
			markUsed(label);
			return fill ?? "";
		};
		const value = (name, raw) => {
			const textValue = scalarText(raw);
			if (escaping === "js-number" && !isJsNumberLiteral(textValue)) fail(`value for '${name}' is not a number, and bare code position accepts only numeric or boolean literals`);
			if ((escaping === "html-attribute" || escaping === "css-url") && hasForbiddenUrlScheme(textValue)) fail(`value for '${name}' uses a forbidden URL scheme and was refused`);
			markUsed(name);
			return escapeFor(textValue, escaping);
		};
		let fill;
		if (ref.region !== void 0) {
			const regions = isPlainRecord(context.regions) ? context.regions : {};
			const entry = hasOwn(regions, ref.region) ? regions[ref.region] : void 0;
			fill = markup(`region:${ref.region}`, typeof entry === "string" ? entry : void 0);
		} else if (ref.name === "region") fill = fail("a region placeholder needs a name, as {{region:main}}");
		else if (ref.name === "id" && context.id !== void 0) fill = value("id", context.id);
		else if (ref.name === "class" && context.className !== void 0) fill = value("class", context.className);
		else if (ref.name === "children") fill = markup("children", context.children);
		else if (hasOwn(parameters, ref.name) && isScalarValue(parameters[ref.name])) fill = value(ref.name, parameters[ref.name]);
		else if (optional.includes(ref.name)) fill = "";
		else fill = fail(`no value supplied for '${ref.name}'`);
		out += text.slice(last, ref.offset) + fill;
		last = ref.offset + ref.raw.length;
	}
	return {
		text: out + text.slice(last),
		used
	};
}
function recordParameters(record) {
	const list = record.parameters;
	if (!Array.isArray(list)) return [];
	return list.filter((parameter) => isPlainRecord(parameter) && typeof parameter.name === "string");
}
/**
* The context for rendering a record with its own defaults: every non-null default (a parameter without
* one is absent, so its placeholder fails instead of rendering empty), the demo of every demo region, and
* fixed stand-ins for the element's identity.
*/
function snippetDefaultsContext(record) {
	const parameters = {};
	for (const parameter of recordParameters(record)) if (isScalarValue(parameter.default)) Object.defineProperty(parameters, parameter.name, {
		value: parameter.default,
		writable: true,
		enumerable: true,
		configurable: true
	});
	const regions = {};
	for (const region of Array.isArray(record.regions) ? record.regions : []) {
		if (!isPlainRecord(region) || typeof region.name !== "string") continue;
		if (region.empty === "demo" && typeof region.demo === "string" && region.demo !== "") Object.defineProperty(regions, region.name, {
			value: region.demo,
			writable: true,
			enumerable: true,
			configurable: true
		});
	}
	return {
		parameters,
		id: "snippet-id",
		className: "snippet-class",
		children: "",
		regions
	};
}
new Map([
	["inject.head", ["head-injection", "css-import"]],
	["inject.body_end", ["body-end-injection"]],
	["css.layout", [
		"css-display",
		"css-position",
		"css-flexbox",
		"css-grid",
		"css-grid-area",
		"css-gap",
		"css-float",
		"css-columns",
		"css-content",
		"css-vertical-align",
		"css-z-index"
	]],
	[
		"css.box",
		[
			"css-width",
			"css-height",
			"css-box-sizing",
			"css-border",
			"css-border-image",
			"css-border-radius",
			"css-appearance",
			"css-aspect-ratio",
			"css-clipping",
			"css-object-fit",
			"css-outline",
			"css-overflow",
			"css-padding"
		],
		["css-styling"]
	],
	["css.typography", [
		"css-font-family",
		"css-font-size",
		"css-font-weight",
		"css-font-variant",
		"css-letter-spacing",
		"css-line-height",
		"css-list-style",
		"css-text-align",
		"css-text-decoration",
		"css-text-indent",
		"css-text-transform",
		"css-white-space"
	]],
	["css.color", ["css-background", "css-opacity"]],
	["css.effect", [
		"css-box-shadow",
		"css-animation",
		"css-keyframes",
		"css-transition",
		"css-transform",
		"css-filter",
		"css-perspective",
		"css-text-shadow",
		"scroll-behavior",
		"css-scroll-behavior"
	]],
	["css.pseudo", ["css-pseudo-class", "css-pseudo-element"]],
	["css.selector", [
		"css-attribute-selector",
		"css-data-attribute",
		"css-nth-child",
		"css-sibling-selector"
	]],
	["css.interaction", [
		"css-cursor",
		"css-pointer-events",
		"css-user-select"
	]],
	["css.responsive", ["css-media-queries"]],
	["css.token", ["css-variables"]],
	["dom.event", [
		"dom-event",
		"click-event",
		"javascript-click-event",
		"javascript-input-event",
		"preventdefault",
		"window-scroll",
		"form-submission"
	]],
	["dom.manipulate", [
		"dom-manipulation",
		"data-manipulation",
		"javascript-update-value"
	]],
	["dom.attribute", ["dom-attribute", "css-classlist"]],
	["dom.selection", ["dom-selection"]],
	["dom.media", ["html5-media"]],
	["dom.canvas", ["canvas-api", "javascript-canvas-api"]],
	["dom.history", ["history-api"]],
	[
		"js.async",
		["async"],
		["web-worker"]
	],
	["js.promise", ["promise"]],
	[
		"js.error",
		["error-handling"],
		["feature-detection"]
	],
	["js.timeout", ["timeout"]],
	["js.timer", ["setinterval"]],
	["js.collection", [
		"array-foreach",
		"array-method",
		"object-method",
		"string-method"
	]],
	["js.validate", ["form-validation"]],
	["data.localstorage", ["localstorage"]],
	["data.json", ["json"]],
	["data.date", ["date"]],
	["data.math", ["math"]],
	["data.attr", ["data-attributes"]],
	["net.fetch", ["api-fetch"]],
	["net.upload", ["file-upload"]],
	["net.clipboard", ["clipboard-api"]],
	["db.query", ["database-query"]],
	["db.schema", ["schema-creation"]],
	["db.migration", ["schema-modification"]],
	["auth.session", ["session-management"]],
	["auth.login", ["authentication"]],
	["wasm.memory", ["wasm-memory"]],
	["linked.trigger", ["linked-action-trigger"]],
	["linked.target", ["linked-action-target"]],
	["linked.endpoint", ["linked-action-endpoint"]],
	["php.handler", ["php_handler"]]
].flatMap(([hook, exact, lossy = []]) => [...exact.map((value) => [value, {
	hook,
	confidence: "exact"
}]), ...lossy.map((value) => [value, {
	hook,
	confidence: "lossy"
}])]));
// scripts/corpus/recordCheck.ts
/** The pinned library files the page compiler ships for each library dependency, by catalogue name. */
const VENDORED = {
	"tom-select": {
		version: "2.6.2",
		files: ["dist/css/tom-select.bootstrap5.min.css", "dist/js/tom-select.base.min.js"]
	},
	"chart.js": {
		version: "4.6.1",
		files: ["dist/chart.umd.js"]
	}
};
// resources/sidecar/lib/protocol.mjs
async function readJob() {
	const chunks = [];
	for await (const chunk of process.stdin) chunks.push(chunk);
	try {
		const job = JSON.parse(Buffer.concat(chunks).toString("utf8"));
		return job !== null && typeof job === "object" && !Array.isArray(job) ? job : null;
	} catch {
		return null;
	}
}
function progress(message, type = "progress") {
	process.stderr.write(JSON.stringify({
		type,
		message: String(message),
		at: (/* @__PURE__ */ new Date()).toISOString()
	}) + "\n");
}
function writeResult(result) {
	process.stdout.write(JSON.stringify(result) + "\n");
}
function failure(code, message) {
	return {
		ok: false,
		error: {
			code,
			message
		}
	};
}
function managedChromium(browsersDir = process.env.PLAYWRIGHT_BROWSERS_PATH) {
	if (!browsersDir || !existsSync(browsersDir)) return null;
	const found = [];
	for (const name of readdirSync(browsersDir)) {
		const match = /^chromium-\+?(\d+)$/.exec(name);
		if (!match) continue;
		for (const relative of ["chrome-linux64/chrome", "chrome-linux/chrome"]) {
			const exe = join(browsersDir, name, relative);
			if (existsSync(exe)) {
				found.push({
					revision: Number(match[1]),
					exe
				});
				break;
			}
		}
	}
	found.sort((a, b) => b.revision - a.revision);
	return found.length ? found[0].exe : null;
}
const BASE_ARGS = [
	"--disable-gpu",
	"--disable-quic",
	"--no-first-run",
	"--disable-background-networking",
	"--disable-component-update",
	"--disable-sync",
	"--disable-dev-shm-usage"
];
function isRoot() {
	return typeof process.getuid === "function" && process.getuid() === 0;
}
async function launchChromium(chromium, executablePath, say = progress) {
	const launch = (extra) => chromium.launch({
		executablePath,
		headless: true,
		args: [...BASE_ARGS, ...extra]
	});
	if (isRoot()) {
		say("The browser runs without its sandbox, because Chromium cannot use its sandbox when it runs as the root user.");
		return launch(["--no-sandbox"]);
	}
	try {
		return await launch([]);
	} catch (error) {
		if (!/sandbox/i.test(String(error?.message ?? error))) throw error;
		say("The browser runs without its sandbox, because the sandbox cannot start on this system.");
		return launch(["--no-sandbox"]);
	}
}
function firstLine(error) {
	return (String(error?.message ?? error ?? "").trim().split("\n").find((line) => line.trim() !== "") ?? "no reason was given").trim();
}
// scripts/sidecar/render-snippet.ts
const ORIGIN = "http://127.0.0.1:9";
const VIEWPORTS = [
	[375, 667],
	[768, 1024],
	[1280, 800]
];
const PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");
const SLOT_LANGUAGE = {
	html_code: "html",
	css_code: "css",
	javascript_code: "js",
	data_code: "text"
};
const VENDOR_ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "corpus", "vendor");
function slot(record, name) {
	const blocks = record.code_blocks;
	const source = blocks && typeof blocks === "object" ? blocks[name] : null;
	if (typeof source !== "string" || source === "") return "";
	return render(source, snippetDefaultsContext(record), SLOT_LANGUAGE[name] ?? "text").text;
}
function pageFor(record, html, css, js, vendor) {
	const styles = vendor.filter((f) => f.endsWith(".css")).map((f) => `<link rel="stylesheet" href="/${f}">`).join("\n");
	const scripts = vendor.filter((f) => f.endsWith(".js")).map((f) => `<script src="/${f}"><\/script>`).join("\n");
	return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>${String(record.name ?? "snippet").replace(/[<&]/g, "")}</title>
<style>body { margin: 0; } ${css}</style>
${styles}
</head><body>
<main id="main">
${html}
</main>
${scripts}
<script>${js}<\/script>
</body></html>`;
}
async function renderAt(page, width, height) {
	const label = `${width}x${height}`;
	const findings = [];
	page.removeAllListeners("pageerror");
	page.removeAllListeners("requestfailed");
	page.removeAllListeners("console");
	page.on("pageerror", (error) => findings.push({
		severity: "error",
		message: `At ${label} a script failed: ${firstLine(error)}`
	}));
	page.on("console", (message) => {
		if (message.type() === "error" && !message.text().startsWith("Failed to load resource")) findings.push({
			severity: "warning",
			message: `At ${label} the console reported an error: ${message.text()}`
		});
	});
	page.on("requestfailed", (request) => {
		findings.push({
			severity: "error",
			message: `At ${label} a resource failed to load: ${request.url()} (${request.failure()?.errorText ?? "refused"})`
		});
	});
	await page.setViewportSize({
		width,
		height
	});
	await page.goto(`${ORIGIN}/index.html`, {
		waitUntil: "load",
		timeout: 3e4
	});
	await page.waitForTimeout(150);
	const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
	if (overflow > 1) findings.push({
		severity: "error",
		message: `At ${label} the element is ${overflow}px wider than the viewport, so the page scrolls sideways.`
	});
	return {
		label,
		findings
	};
}
async function main() {
	const job = await readJob();
	if (!job || !("snippet" in job) || typeof job.screenshotDir !== "string") return failure("invalid_job", "The render job could not be read.");
	const record = job.snippet;
	if (record === null || typeof record !== "object" || Array.isArray(record)) return failure("invalid_snippet", "The element to render is not a snippet record.");
	const skipped = [];
	let html = "", css = "", js = "", data = "";
	try {
		html = slot(record, "html_code");
		css = slot(record, "css_code");
		js = slot(record, "javascript_code");
		data = slot(record, "data_code");
	} catch (error) {
		return failure("invalid_snippet", `The element's code could not be filled with its defaults: ${firstLine(error)}.`);
	}
	if (html === "" && js === "") return failure("invalid_snippet", "The element has neither markup nor a script to render.");
	const blocks = record.code_blocks ?? {};
	if (typeof blocks.php_code === "string" && blocks.php_code !== "") skipped.push("The PHP code is not run by the isolation render.");
	if (typeof blocks.sql_code === "string" && blocks.sql_code !== "") skipped.push("The SQL code is not run by the isolation render.");
	const vendor = [];
	for (const dependency of Array.isArray(record.dependencies) ? record.dependencies : []) {
		const pinned = VENDORED[dependency];
		const files = pinned ? pinned.files.map((f) => `vendor/${dependency}/${pinned.version}/${f}`) : [];
		if (files.length === 0 || !files.every((f) => existsSync(join(VENDOR_ROOT, f.slice(7))))) skipped.push(`The dependency ${dependency} is not available to the isolation render.`);
		else vendor.push(...files);
	}
	if (typeof job.playwrightDir !== "string") return failure("no_browser", "The browser driver is not installed, so no browser could be launched. Install dembrandt and the browser from the import dialog.");
	let chromium;
	try {
		({chromium} = createRequire(join(job.playwrightDir, "package.json"))(job.playwrightDir));
	} catch (error) {
		return failure("no_browser", `The browser driver at ${job.playwrightDir} could not be loaded: ${firstLine(error)}.`);
	}
	const executable = managedChromium();
	if (!executable) return failure("no_browser", "No browser is set up in the managed browser folder. Install the browser from the import dialog.");
	let browser;
	try {
		browser = await launchChromium(chromium, executable);
	} catch (error) {
		return failure("no_browser", `The browser could not be started: ${firstLine(error)}.`);
	}
	const dataFile = typeof record.data_file_name === "string" && record.data_file_name !== "" ? record.data_file_name : `${record.id}.json`;
	const document = pageFor(record, html, css, js, vendor);
	const findings = [];
	const viewports = [];
	let screenshotPath = null;
	try {
		const page = await (await browser.newContext({ serviceWorkers: "block" })).newPage();
		await page.route("**/*", async (route) => {
			const url = new URL(route.request().url());
			if (url.origin !== ORIGIN) return route.abort("blockedbyclient");
			const path = url.pathname;
			if (path === "/" || path === "/index.html") return route.fulfill({
				contentType: "text/html",
				body: document
			});
			if (path.startsWith("/vendor/")) {
				const file = join(VENDOR_ROOT, path.slice(8));
				if (existsSync(file)) return route.fulfill({
					contentType: path.endsWith(".css") ? "text/css" : "text/javascript",
					body: readFileSync(file)
				});
			}
			if (/\.(jpe?g|png|webp|gif|svg|avif)$/i.test(path)) return route.fulfill({
				contentType: "image/png",
				body: PIXEL
			});
			if (data !== "" && path === `/${dataFile}`) return route.fulfill({
				contentType: "application/json",
				body: data
			});
			return route.fulfill({
				status: 404,
				body: ""
			});
		});
		for (const [width, height] of VIEWPORTS) {
			progress(`Rendering at ${width}x${height}`);
			const seen = await renderAt(page, width, height);
			viewports.push(seen.label);
			findings.push(...seen.findings);
		}
		screenshotPath = join(job.screenshotDir, "render.png");
		await page.screenshot({
			path: screenshotPath,
			fullPage: true
		});
	} catch (error) {
		return failure("render_failed", `The browser could not render the element: ${firstLine(error)}.`);
	} finally {
		browser.close().catch(() => {});
	}
	return {
		ok: true,
		result: {
			findings,
			skipped,
			viewports,
			screenshotPath,
			passedAllViewports: viewports.length === VIEWPORTS.length && !findings.some((f) => f.severity === "error")
		}
	};
}
writeResult(await main().catch((error) => failure("render_failed", `The render stopped on an unexpected fault: ${firstLine(error)}.`)));
process.exit(0);
export {};
