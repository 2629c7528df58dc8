// messages.js - what a failed call means to the router's owner: each error
// of each method as what happened and what to do, by its cause rather
// than its number. The number and the module's own words stay available
// as details.

const BASE = 20001000;

const PEER_VALUE = 'The router refused the name or the listen port — a name is 1 to 64 bytes, a port 1 to 65534.';
const LIST_GONE = 'The router no longer has the server list of {provider} (it is kept until the router restarts) — fetch the server list again.';

// By error number, then by method; "*" is the text for every other method.
// {provider} is the provider's name, {group} the group's.
const BY_NUMBER = {
  11: { '*': 'The router missed a value in the request — reload the page and try again.' },
  12: {
    add_config: PEER_VALUE,
    set_config: PEER_VALUE,
    get_third_config: 'The router cannot use the account details as typed — check them and try again.',
    remove_group: 'Only groups you made can be removed — provider groups stay.',
    '*': 'The router refused a value of the request — check the form and try again.',
  },
  13: { '*': 'A value holds a character the router does not take (` $ ; | & < > or a line break) — remove it and try again.' },
  14: { '*': 'The router’s WireGuard configuration file is missing — reinstall the WireGuard client package.' },
  15: { '*': 'This server no longer belongs to the group — reload the page and pick it again.' },
  17: {
    remove_config: 'The tunnel is running on this server — disconnect first, then remove it.',
    get_third_config: 'The tunnel is running on a server of this group — disconnect first, then fetch again.',
    get_recommend_config: 'The tunnel is running on a server of this group — disconnect first, then pick again.',
    '*': 'The tunnel is running on a server of this group — disconnect first, then remove them.',
  },
  18: { '*': 'The WireGuard tool is not installed on the router — install wireguard-tools, then connect again.' },
  24: { '*': 'The router could not make a WireGuard key pair — check that wireguard-tools is installed on it.' },
  29: { '*': 'The router’s OpenVPN client is on — stop it, or set the route policy to let both run, then connect again.' },
  30: { '*': 'The router could not save the change — its storage may be full or read-only; free some space and try again.' },
  31: { '*': 'The router could not read its WireGuard configuration — the file may be damaged; nothing was changed.' },
  100: {
    mullvad: 'Mullvad does not know this account number — check the number and try again.',
    '*': '{provider} refused the account name or password — check them and sign in again.',
  },
  101: { '*': 'The router does not fill {group} itself — its servers come from the router’s provider service.' },
  102: { '*': 'Enter the account’s password.' },
  104: {
    get_country_list: 'The router has no server list of {provider} — fetch the server list first.',
    '*': '{provider} could not be reached or sent no usable list of locations — check the router’s internet connection and try again.',
  },
  107: {
    get_recommend_config: LIST_GONE,
    get_country_list: LIST_GONE,
    '*': '{provider} could not be reached or sent an answer the router cannot use — check the router’s internet connection and try again.',
  },
  201: { '*': 'The router did not find the uploaded file — upload it again.' },
  205: { '*': 'The {provider} account has reached its limit of devices — remove one in your {provider} account, then try again.' },
};

function fill(text, context) {
  return text
    .replace(/\{provider\}/g, context.provider || 'The provider')
    .replace(/\{group\}/g, context.group || 'this group');
}

// The sentence for a failure of a wg_client method.
function methodSentence(failure) {
  const number = failure.code - BASE;
  const context = failure.context || {};
  const texts = BY_NUMBER[number];
  if (!texts) return `${failure.message} — try again; if it keeps failing, reload the page.`;
  const provider = (context.provider || '').toLowerCase();
  const text = texts[failure.method] || (provider && texts[provider]) || texts['*'];
  return fill(text, context);
}

// {sentence, detail, technical}: the sentence says what happened and what
// to do, the detail is the cause in the router's own words when it gave
// one, and the technical line holds the numbers for whoever asks.
export function explain(failure) {
  if (failure && failure.method && failure.code >= BASE) {
    return {
      sentence: methodSentence(failure),
      detail: failure.detail || '',
      technical: `${failure.method} · error ${failure.code - BASE} (${failure.code}) · ${failure.message}`,
    };
  }
  if (failure && failure.code !== undefined && failure.message) {
    return {
      sentence: failure.message,
      detail: '',
      technical: failure.code ? `${failure.method || 'request'} · host error ${failure.code}` : '',
    };
  }
  return { sentence: String(failure && failure.message ? failure.message : failure), detail: '', technical: '' };
}
