// messages.js - what a failed call means to the router's owner: each error
// of each method as what happened and what to do, by its cause rather
// than its number. A provider call names its cause in err_detail (one
// number stands for an unreachable provider and for an unusable answer
// alike), so the sentence follows those words where they name one. The
// number and the module's own words stay available as details.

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
    get_third_config: 'The tunnel is running on a server of this group that this would remove or change, so the router left the group as it was — disconnect first, then try again.',
    get_recommend_config: 'The tunnel is running on a server of this group that the countries you picked do not hold, so the router left the group as it was — disconnect first, or tick its country too.',
    '*': 'The tunnel is running on a server of this group — disconnect first, then remove them.',
  },
  18: { '*': 'The WireGuard tool is not installed on the router — install wireguard-tools, then connect again.' },
  24: { '*': 'The router could not make a WireGuard key pair — check that wireguard-tools is installed on it.' },
  29: { '*': 'The router’s OpenVPN client is on — stop it, or set the route policy to let both run, then connect again.' },
  30: { '*': 'The router could not save the change — its storage may be full or read-only; free some space and try again.' },
  31: { '*': 'The router could not read one of its configuration files, so it did nothing — the file may be damaged: mend or restore it, then try again.' },
  100: {
    mullvad: 'Mullvad does not know this account number — check the number and try again.',
    '*': '{provider} refused the account name or password — check them and sign in again.',
  },
  101: { '*': 'The router does not fill {group} itself — its servers come from the router’s provider service.' },
  102: { '*': 'Enter the account’s password.' },
  104: {
    get_country_list: 'The router has no server list of {provider} — fetch the server list first.',
    '*': '{provider} offers no location the router can use right now — try again later.',
  },
  107: {
    get_recommend_config: LIST_GONE,
    get_country_list: LIST_GONE,
    '*': '{provider} sent an answer the router cannot use — try again later; if it keeps failing, its service may have changed.',
  },
  201: { '*': 'The router did not find the uploaded file — upload it again.' },
  205: { '*': 'The {provider} account has reached its limit of devices — remove one in your {provider} account, then try again.' },
};

// The provider's failures as the module words them in err_detail ("AzireVPN
// did not answer in time."), by cause; the first phrase found decides.
const CAUSES = [
  ['could not be reached securely', '{provider} could not be reached securely — check that the router’s date and time are right, then try again.'],
  ['could not be reached', '{provider} could not be reached — check the router’s internet connection and try again.'],
  ['did not answer in time', '{provider} did not answer in time — it may be busy, or blocked on this network; try again in a few minutes.'],
  ['broke off its answer', 'The answer of {provider} broke off — try again.'],
  ['the curl tool is missing', 'The router lacks the curl tool it asks {provider} with — install curl on the router.'],
  ['answered with an HTTP error', '{provider} answered with an error — its service may be down for a while; try again later.'],
  ['answered more than', '{provider} sent an answer the router cannot use — try again later.'],
  ['was not JSON', '{provider} sent an answer the router cannot use — its service may be down for a while; try again later.'],
];

// The cause of a provider call's failure, from its err_detail; null for
// another call or words that name none of them.
function causeOf(failure) {
  if (!failure.context || !failure.context.provider || !failure.detail) return null;
  return CAUSES.find(([phrase]) => failure.detail.includes(phrase)) || null;
}

function fill(text, context) {
  return text
    .replace(/\{provider\}/g, context.provider || 'The provider')
    .replace(/\{group\}/g, context.group || 'this group');
}

// The sentence for a failure of a wg_client method: by its cause where the
// router named one, else by its number and method.
function methodSentence(failure, cause) {
  const context = failure.context || {};
  if (cause) return fill(cause[1], context);
  const texts = BY_NUMBER[failure.code - BASE];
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
    const cause = causeOf(failure);
    const detail = failure.detail || '';
    // "AzireVPN could not be reached." says no more than the sentence made
    // of it: it goes among the details.
    const said = Boolean(cause) && detail === `${failure.context.provider} ${cause[0]}.`;
    return {
      sentence: methodSentence(failure, cause),
      detail: said ? '' : detail,
      technical: `${failure.method} · error ${failure.code - BASE} (${failure.code}) · ${failure.message}${said ? ` · ${detail}` : ''}`,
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
