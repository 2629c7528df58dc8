// checks.js - what the router takes in each field, as one table of rules.
// A rule gets the trimmed text and answers '' when the router can use it,
// or one sentence saying what is wrong. No page code here: node runs the
// same table against the real `wg` and `ip` in the tests.

// wg's own key reader: 43 base64 characters that decode to 32 bytes (so
// the last one carries no stray bits), then "=".
const KEY_SHAPE = /^[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=$/;
const BASE64_TEXT = /^[A-Za-z0-9+/=]*$/;
// Characters the module refuses in what it stores or passes on.
const UNSAFE_CHARACTERS = /[`$;|&<>\u0000-\u001f\u007f]/;
const CONTROL_CHARACTERS = /[\u0000-\u001f\u007f]/;
const HOST_LABEL = /^[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?$/;

const encoder = new TextEncoder();

function byteLength(text) {
  return encoder.encode(text).length;
}

function tooLong(text, bytes) {
  return byteLength(text) > bytes
    ? `The router keeps at most ${bytes} bytes here; this is ${byteLength(text)}.` : '';
}

// "192.168.1.1" -> [192, 168, 1, 1]; null for anything else, including
// the forms ip would read differently (leading zeros as octal, "1.2.3").
function parseIPv4(text) {
  const parts = text.split('.');
  if (parts.length !== 4 || !parts.every((part) => /^(0|[1-9][0-9]{0,2})$/.test(part))) return null;
  const bytes = parts.map(Number);
  return bytes.every((byte) => byte <= 255) ? bytes : null;
}

function ipv4Problem(text) {
  if (!/^[0-9.]+$/.test(text) || text.split('.').length !== 4 || text.split('.').includes('')) {
    return `“${text}” is not an IPv4 address: that is four numbers with dots between, like 192.168.1.1.`;
  }
  const part = text.split('.').find((piece) => /^0[0-9]/.test(piece) || Number(piece) > 255);
  if (/^0[0-9]/.test(part)) return `Write “${part}” without its leading zero: the router would read it as an octal number.`;
  return `Each number of an IPv4 address is 0 to 255; ${part} is not.`;
}

// Any text form of an IPv6 address (with "::", or a dotted IPv4 tail) ->
// its 16 bytes; null when it is none.
function parseIPv6(text) {
  if (!/^[0-9A-Fa-f:.]+$/.test(text)) return null;
  let body = text;
  if (text.includes('.')) {
    const cut = text.lastIndexOf(':');
    const tail = cut < 0 ? null : parseIPv4(text.slice(cut + 1));
    if (!tail) return null;
    body = `${text.slice(0, cut + 1)}${((tail[0] << 8) | tail[1]).toString(16)}:${((tail[2] << 8) | tail[3]).toString(16)}`;
  }
  const halves = body.split('::');
  if (halves.length > 2) return null;
  const groupsOf = (half) => (half === '' ? [] : half.split(':'));
  const left = groupsOf(halves[0]);
  const right = halves.length === 2 ? groupsOf(halves[1]) : [];
  if (![...left, ...right].every((group) => /^[0-9A-Fa-f]{1,4}$/.test(group))) return null;
  const count = left.length + right.length;
  if (halves.length === 1 ? count !== 8 : count > 7) return null;
  const words = [...left, ...Array(8 - count).fill('0'), ...right].map((group) => parseInt(group, 16));
  return words.flatMap((word) => [word >> 8, word & 0xff]);
}

function ipv6Problem(text) {
  if (text.includes('%')) return 'Leave out the zone (the part from “%”): the router does not use it.';
  return `“${text}” is not an IPv6 address: that is groups of hexadecimal digits with colons between, like fd00::1.`;
}

// The bytes of an address of the family, or null.
function parseAddress(text, family) {
  return family === 6 ? parseIPv6(text) : parseIPv4(text);
}

function addressProblem(text, family) {
  if (parseAddress(text, family)) return '';
  if (parseAddress(text, family === 6 ? 4 : 6)) {
    return family === 6 ? `${text} is an IPv4 address; an IPv6 one is needed here.`
      : `${text} is an IPv6 address; an IPv4 one is needed here.`;
  }
  return family === 6 ? ipv6Problem(text) : ipv4Problem(text);
}

// The short text form, as ip prints it: dotted for IPv4, and for IPv6 the
// longest run of two or more zero groups written "::".
function formatAddress(bytes) {
  if (bytes.length === 4) return bytes.join('.');
  const words = [];
  for (let i = 0; i < 16; i += 2) words.push((bytes[i] << 8) | bytes[i + 1]);
  let best = { start: -1, length: 1 };
  for (let start = 0; start < 8; start += 1) {
    let length = 0;
    while (start + length < 8 && words[start + length] === 0) length += 1;
    if (length > best.length) best = { start, length };
  }
  const hex = (list) => list.map((word) => word.toString(16)).join(':');
  if (best.start < 0) return hex(words);
  return `${hex(words.slice(0, best.start))}::${hex(words.slice(best.start + best.length))}`;
}

function maskedBytes(bytes, length) {
  return bytes.map((byte, index) => {
    const kept = Math.max(0, Math.min(8, length - index * 8));
    return byte & ((0xff00 >> kept) & 0xff);
  });
}

function prefixLengthProblem(text, family) {
  const longest = family === 6 ? 128 : 32;
  if (/^0[0-9]/.test(text)) return 'Write the prefix length without a leading zero.';
  if (!/^(0|[1-9][0-9]{0,2})$/.test(text) || Number(text) > longest) {
    return `The prefix length of an IPv${family} network is a number from 0 to ${longest}.`;
  }
  return '';
}

// "10.0.0.0/24" of the family -> {bytes, length}; or {problem}. With
// networkOnly, bits past the prefix length must be zero, as the kernel
// wants them for a route.
export function parsePrefix(text, family, { networkOnly = false, lengthOptional = false } = {}) {
  const slash = text.indexOf('/');
  if (slash < 0 && !lengthOptional) {
    const example = family === 6 ? 'fd00:1::/64' : '192.168.50.0/24';
    const problem = addressProblem(text, family);
    return { problem: problem || `Add the prefix length after a “/”, like ${example}.` };
  }
  const addressText = slash < 0 ? text : text.slice(0, slash);
  const problem = addressProblem(addressText, family);
  if (problem) return { problem };
  const bytes = parseAddress(addressText, family);
  const lengthText = slash < 0 ? String(bytes.length * 8) : text.slice(slash + 1);
  const lengthProblem = prefixLengthProblem(lengthText, family);
  if (lengthProblem) return { problem: lengthProblem };
  const length = Number(lengthText);
  if (networkOnly) {
    const network = maskedBytes(bytes, length);
    if (network.some((byte, index) => byte !== bytes[index])) {
      return { problem: `Bits past the prefix length must be zero: use ${formatAddress(network)}/${length}.` };
    }
  }
  return { bytes, length };
}

// A list "a, b, c" as the router's tools read it: commas, blanks around them.
function listItems(text) {
  return text.split(',').map((item) => item.trim());
}

function listProblem(text, itemProblem) {
  const items = listItems(text);
  if (items.includes('')) return 'Separate the entries with single commas.';
  for (const item of items) {
    const problem = itemProblem(item);
    if (problem) return problem;
  }
  return '';
}

function familyOf(text) {
  return text.includes(':') ? 6 : 4;
}

function keyProblem(text) {
  if (KEY_SHAPE.test(text)) return '';
  if (!BASE64_TEXT.test(text)) return 'A WireGuard key holds only letters, digits, “+” and “/”, and ends in “=”.';
  if (text.length !== 44) return `A WireGuard key is 44 characters long; this is ${text.length}.`;
  if (!text.endsWith('=') || text.slice(0, 43).includes('=')) return 'A WireGuard key has one “=”, at its end.';
  return 'This is not a WireGuard key: its last characters do not make 32 bytes.';
}

function nameProblem(text) {
  if (UNSAFE_CHARACTERS.test(text)) return 'A name cannot hold ` $ ; | & < > or line breaks.';
  return tooLong(text, 64);
}

function hostProblem(host) {
  if (/^[0-9.]+$/.test(host)) return parseIPv4(host) ? '' : ipv4Problem(host);
  const labels = host.split('.');
  if (host.length > 253 || !labels.every((label) => HOST_LABEL.test(label))) {
    return `“${host}” is not a host name: use letters, digits and hyphens, with dots between the parts.`;
  }
  return '';
}

function portProblem(text) {
  if (text === '') return 'Add the port after the colon, like vpn.example.net:51820.';
  if (!/^[0-9]{1,5}$/.test(text) || Number(text) < 1 || Number(text) > 65535) {
    return 'The port is a number from 1 to 65535.';
  }
  return '';
}

// "host:port" or "[v6]:port", as wg reads an end point and as the status
// splits it into host and port again.
function endPointProblem(text) {
  const long = tooLong(text, 63);
  if (long) return long;
  if (text.startsWith('[')) {
    const close = text.indexOf(']');
    if (close < 0) return 'Close the IPv6 address with “]”, like [2001:db8::1]:51820.';
    const host = text.slice(1, close);
    const problem = addressProblem(host, 6);
    if (problem) return problem;
    if (text[close + 1] !== ':') return 'Add the port after the address, like [2001:db8::1]:51820.';
    return portProblem(text.slice(close + 2));
  }
  const colon = text.indexOf(':');
  if (colon < 0) return 'Add the server’s port after a colon, like vpn.example.net:51820.';
  if (text.indexOf(':', colon + 1) >= 0) return 'Put an IPv6 address in brackets, like [2001:db8::1]:51820.';
  if (colon === 0) return 'Give the server’s name or address before the colon.';
  return hostProblem(text.slice(0, colon)) || portProblem(text.slice(colon + 1));
}

function wholeNumber(min, max, note = '') {
  return (text) => {
    if (/^[0-9]+$/.test(text) && Number(text) >= min && Number(text) <= max) return '';
    return `Enter a whole number from ${min} to ${max}${note}.`;
  };
}

// Mullvad prints account numbers in groups ("1234 5678 9012 3456").
export function mullvadAccountNumber(text) {
  return text.replace(/[\s-]/g, '');
}

// The rules, by the kind of field. options.family (4 or 6) where a rule
// depends on the address family.
const RULES = {
  key: keyProblem,
  peer_name: nameProblem,
  group_name: (text) => (CONTROL_CHARACTERS.test(text) ? 'A name cannot hold line breaks or tabs.' : tooLong(text, 64)),
  // Becomes the file name of the import, and the peer's name from it.
  import_name: (text) => nameProblem(text) ||
    (/[./\\]/.test(text) ? 'Leave out “.”, “/” and “\\”: the name becomes a file name.' : ''),
  end_point: endPointProblem,
  address_v4: (text) => tooLong(text, 31) ||
    listProblem(text, (item) => parsePrefix(item, 4, { lengthOptional: true }).problem || ''),
  address_v6: (text) => tooLong(text, 127) ||
    listProblem(text, (item) => parsePrefix(item, 6, { lengthOptional: true }).problem || ''),
  allowed_ips: (text) => tooLong(text, 4095) ||
    listProblem(text, (item) => parsePrefix(item, familyOf(item), { lengthOptional: true }).problem || ''),
  dns: (text) => tooLong(text, 255) || listProblem(text, (item) => addressProblem(item, familyOf(item))),
  persistent_keepalive: wholeNumber(0, 65535, ' (0 turns it off)'),
  listen_port: wholeNumber(1, 65534),
  mtu: wholeNumber(576, 9000),
  default_metric: wholeNumber(0, 9999999),
  route_dest: (text, { family }) => parsePrefix(text, family, { networkOnly: true }).problem || '',
  route_gateway: (text, { family }) => addressProblem(text, family),
  route_metric: wholeNumber(0, 4294967295),
  route_mtu: wholeNumber(68, 65535),
  mullvad_account: (text) => (/^[0-9]+$/.test(mullvadAccountNumber(text)) ? ''
    : 'An account number holds only digits; blanks and dashes between them are fine.'),
  required_text: () => '',
};

// The problem of a field's text, '' when there is none. An empty text is
// a problem only for a required field.
export function problemOf(kind, text, options = {}) {
  const value = String(text ?? '').trim();
  if (value === '') return options.required ? 'This field is required.' : '';
  return RULES[kind](value, options);
}
