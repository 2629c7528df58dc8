// keys.js - WireGuard keys in the page: a new pair made on the router, the
// public key of a private one worked out by the router (the private key
// travels only in a request body), and a key shown with a copy button.
import * as rpc from './rpc.js';
import { h, openDialog, failureView } from './dom.js';

// Why a key call failed, in words; the host answers -32602 for a text that
// is no private key (or one wg refuses).
function keyFailure(failure) {
  if (failure && failure.code === -32602) {
    return new rpc.HostError('The router says this is not a WireGuard private key — check that it was copied whole.', failure.code, failure.method);
  }
  return failure;
}

export async function makeKeyPair() {
  try {
    const answer = await rpc.hostCall('keypair');
    if (!answer.private_key || !answer.public_key) throw new rpc.HostError('The router sent no key pair — try again.', 0, 'keypair');
    return answer;
  } catch (failure) {
    throw keyFailure(failure);
  }
}

export async function publicKeyOf(privateKey) {
  try {
    const answer = await rpc.hostCall('pubkey', { private_key: privateKey });
    if (!answer.public_key) throw new rpc.HostError('The router sent no public key — try again.', 0, 'pubkey');
    return answer.public_key;
  } catch (failure) {
    throw keyFailure(failure);
  }
}

// The clipboard API where the page is a secure context (https, or the
// router reached as localhost); a selected text field elsewhere.
async function copyText(text) {
  if (navigator.clipboard && window.isSecureContext) {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch (failure) {
      // Refused (no permission): the selection below still works.
    }
  }
  const area = h('textarea', { class: 'visually-hidden', readonly: true, 'aria-hidden': 'true' });
  area.value = text;
  (document.querySelector('dialog[open]') || document.body).append(area);
  area.select();
  const copied = document.execCommand('copy');
  area.remove();
  return copied;
}

// A key with its copy button. id names the key's text element.
export function keyBox(label, key, id) {
  const text = h('code', { id, class: 'mono' }, key);
  const said = h('span', { class: 'muted small', 'aria-live': 'polite' });
  const copy = h('button', { type: 'button', class: 'small secondary', 'aria-label': `Copy ${label}`,
    dataset: { action: 'copy-key' },
    onclick: async () => {
      said.textContent = await copyText(text.textContent) ? 'Copied.' : 'Select the key and copy it.';
    } }, 'Copy');
  return h('div', {}, h('p', { class: 'key-label' }, label), h('div', { class: 'key-box' }, text, copy, said));
}

// The keys of one peer: the router's public key, which the server must
// know, and the server's own. A provider's servers know the router's key
// already: the router registered it (the group's key pair) at sign-in.
export async function showPeerKeys(peer, label, { provider = '', groupPublicKey = '' } = {}) {
  let mine;
  if (!peer.private_key) {
    mine = h('p', { class: 'muted' }, 'This peer has no private key yet, so it has no public key either.');
  } else {
    try {
      mine = keyBox('Public key of the router for this server', await publicKeyOf(peer.private_key), 'router-public-key');
    } catch (failure) {
      mine = groupPublicKey
        ? keyBox('Public key of the router for this provider', groupPublicKey, 'router-public-key')
        : failureView(failure);
    }
  }
  const note = provider
    ? `The router registered its public key with ${provider} when it signed in; the private key stays on the router.`
    : 'Give the router’s public key to the server; the private key stays on the router.';
  await openDialog({
    title: `Keys of ${label}`,
    body: h('div', { id: 'peer-keys' }, h('p', { class: 'muted' }, note), mine,
      peer.public_key ? keyBox('Public key of the server', peer.public_key, 'server-public-key') : null),
    buttons: [{ label: 'Close', value: true, action: 'close', submit: true }],
  });
}
