// peer_form.js - adding a peer to a user group by hand and editing one:
// every field checked by the rule table before anything is sent, and a
// key pair made on the router with its public key shown to copy.
import * as rpc from './rpc.js';
import { h, clear, openDialog, toast, showFailure, failureView } from './dom.js';
import { field, firstProblem, checkbox, numberInput } from './fields.js';
import { problemOf } from './checks.js';
import { makeKeyPair, publicKeyOf, keyBox } from './keys.js';

// name, label, rule, options.
const TEXT_FIELDS = [
  ['name', 'Name', 'peer_name', { required: true, maxlength: 64 }],
  ['end_point', 'Server end point', 'end_point', { required: true, placeholder: 'vpn.example.net:51820' }],
  ['public_key', 'Server public key', 'key', { required: true, class: 'mono' }],
  ['address_v4', 'IPv4 address', 'address_v4', { required: true, placeholder: '10.0.0.2/32' }],
  ['address_v6', 'IPv6 address', 'address_v6', { placeholder: 'fd00::2/128' }],
  ['allowed_ips', 'Allowed IPs', 'allowed_ips', { required: true, value: '0.0.0.0/0,::/0' }],
  ['dns', 'DNS servers', 'dns', { placeholder: '1.1.1.1' }],
];
// name, label, rule, value of a new peer.
const NUMBER_FIELDS = [
  ['persistent_keepalive', 'Keepalive (s)', 'persistent_keepalive', '25'],
  ['listen_port', 'Listen port', 'listen_port', ''],
  ['mtu', 'MTU', 'mtu', ''],
];

function textInput(name, value, options) {
  return h('input', {
    type: options.type || 'text', name, autocomplete: 'off', spellcheck: 'false',
    maxlength: options.maxlength, placeholder: options.placeholder, class: options.class, value,
  });
}

// The private key with "Generate", and the public key that belongs to it
// shown below for the user to give to the server.
function privateKeyField(value) {
  const input = textInput('private_key', value, { type: 'password', class: 'mono' });
  const shown = h('div', { class: 'public-key-slot', id: 'peer-public-key', 'aria-live': 'polite' });
  let derivedFor = '';
  const showPublicKey = async () => {
    const key = input.value.trim();
    if (key === derivedFor) return;
    derivedFor = key;
    if (problemOf('key', key)) {
      clear(shown);
      return;
    }
    try {
      const publicKey = await publicKeyOf(key);
      if (input.value.trim() === key) clear(shown, keyBox('Public key — give it to the server', publicKey, 'peer-public-key-text'));
    } catch (failure) {
      if (input.value.trim() === key) clear(shown, failureView(failure));
    }
  };
  const generate = h('button', { type: 'button', class: 'secondary', dataset: { action: 'generate-keys' },
    onclick: async () => {
      generate.disabled = true;
      try {
        const pair = await makeKeyPair();
        input.value = pair.private_key;
        derivedFor = pair.private_key;
        input.recheck();
        clear(shown, keyBox('Public key — give it to the server', pair.public_key, 'peer-public-key-text'));
      } catch (failure) {
        clear(shown, failureView(failure));
      } finally {
        generate.disabled = false;
      }
    } }, 'Generate');
  input.addEventListener('change', () => showPublicKey());
  const element = field('Private key', input, { required: true, check: 'key', class: 'span-all' });
  element.insertBefore(h('div', { class: 'input-row' }, input, generate), element.querySelector('.problem'));
  element.append(shown);
  return { input, element, showPublicKey };
}

// The add and edit form; peer is null for a new one.
export async function editPeer(app, group, peer) {
  const inputs = {};
  const ipv6 = checkbox('Use the IPv6 address', peer ? peer.ipv6_enable === true : false);
  const text = TEXT_FIELDS.map(([name, label, rule, options]) => {
    const input = textInput(name, peer ? (peer[name] ?? '') : (options.value ?? ''), options);
    inputs[name] = input;
    const checkOptions = name === 'address_v6' ? () => ({ required: ipv6.input.checked }) : {};
    return field(label, input, { required: options.required, check: rule, checkOptions });
  });
  const privateKey = privateKeyField(peer ? peer.private_key || '' : '');
  inputs.private_key = privateKey.input;
  const numbers = NUMBER_FIELDS.map(([name, label, rule, fallback]) => {
    const input = numberInput({ name, value: peer ? (peer[name] ? String(peer[name]) : '') : fallback });
    inputs[name] = input;
    return field(label, input, { check: rule });
  });
  ipv6.input.addEventListener('change', () => inputs.address_v6.recheck());
  const psk = checkbox('Use a preshared key', peer ? peer.presharedkey_enable === true : false);
  const pskInput = textInput('preshared_key', peer ? peer.preshared_key || '' : '', { type: 'password', class: 'mono' });
  const pskField = field('Preshared key', pskInput, { check: 'key', hint: 'Leave empty to have the router make one.' });
  pskField.hidden = !psk.input.checked;
  psk.input.addEventListener('change', () => { pskField.hidden = !psk.input.checked; });
  const reveal = checkbox('Show keys', false);
  reveal.input.addEventListener('change', () => {
    for (const input of [inputs.private_key, pskInput]) input.type = reveal.input.checked ? 'text' : 'password';
  });
  if (peer) privateKey.showPublicKey();

  const saved = await openDialog({
    title: peer ? `Edit ${peer.name}` : `Add a peer to ${group.group_name}`,
    wide: true,
    formId: 'peer-form',
    body: h('div', { class: 'form-grid' }, text.slice(0, 3), privateKey.element, text.slice(3), numbers,
      h('div', { class: 'field span-all checks' }, ipv6.element, psk.element, reveal.element), pskField),
    buttons: [
      { label: 'Cancel', value: null },
      {
        label: peer ? 'Save' : 'Add peer',
        kind: 'primary',
        action: 'save-peer',
        submit: true,
        run: async () => {
          if (firstProblem([...Object.values(inputs), pskInput])) return false;
          const params = { group_id: group.group_id };
          if (peer) params.peer_id = peer.peer_id;
          // An empty optional text clears the stored one on edit, and is
          // left out of a new peer.
          for (const name of [...TEXT_FIELDS.map(([key]) => key), 'private_key']) {
            const value = inputs[name].value.trim();
            if (value || peer) params[name] = value;
          }
          for (const [name] of NUMBER_FIELDS) {
            if (inputs[name].value.trim() !== '') params[name] = Number(inputs[name].value.trim());
          }
          params.ipv6_enable = ipv6.input.checked;
          params.presharedkey_enable = psk.input.checked;
          if (psk.input.checked && pskInput.value.trim()) params.preshared_key = pskInput.value.trim();
          await rpc.call(peer ? 'set_config' : 'add_config', params);
          return true;
        },
      },
    ],
    onOpen: () => inputs.name.focus(),
  });
  if (saved) {
    toast(peer ? 'Peer saved.' : 'Peer added.');
    await app.refreshAll().catch(showFailure);
  }
}
