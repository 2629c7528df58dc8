// import.js - the import panel of a user group: upload a .conf file or an
// archive, or paste the text of one .conf; see which files the router
// accepts and why it refuses the others, then confirm the accepted ones
// into a group.
import * as rpc from './rpc.js';
import { h, clear, showFailure, plural } from './dom.js';
import { field, firstProblem } from './fields.js';
import { isUserGroup } from './groups.js';
import { workThenReload } from './work.js';

const ACCEPTED = '.conf,.txt,.zip,.tar,.tar.gz,.gz';
// The host takes uploads up to 1 MiB.
const LARGEST_UPLOAD = 1024 * 1024;

export function renderImportPanel(app, group) {
  const results = h('div', { class: 'import-results', id: 'import-results', 'aria-live': 'polite' });

  const fileInput = h('input', { type: 'file', id: 'import-file', accept: ACCEPTED });
  const checkFile = h('button', { type: 'button', class: 'primary', id: 'import-check',
    dataset: { action: 'import-check', focusKey: 'import-check' }, disabled: true }, 'Upload and check');
  fileInput.addEventListener('change', () => {
    checkFile.disabled = !fileInput.files.length;
    clear(results);
  });
  checkFile.addEventListener('click', () => {
    const file = fileInput.files[0];
    if (file) checkUpload(app, group, results, file, file.name);
  });


  const pasteName = h('input', { type: 'text', id: 'paste-name', autocomplete: 'off', maxlength: 64 });
  const pasteText = h('textarea', { id: 'paste-text', rows: 7, spellcheck: 'false',
    placeholder: '[Interface]\nPrivateKey = …\nAddress = …\n\n[Peer]\nPublicKey = …\nEndpoint = …' });
  const checkPaste = h('button', { type: 'submit', class: 'primary', id: 'paste-check', dataset: { action: 'paste-check', focusKey: 'paste-check' } },
    'Check pasted text');
  const pasteForm = h('form', { class: 'import-way', id: 'paste-form', novalidate: true,
    onsubmit: (event) => {
      event.preventDefault();
      if (firstProblem([pasteName, pasteText])) return;
      const text = pasteText.value.endsWith('\n') ? pasteText.value : `${pasteText.value}\n`;
      // The router names an imported peer after its file: NAME.conf.
      const name = `${pasteName.value.trim()}.conf`;
      checkUpload(app, group, results, new File([text], name, { type: 'text/plain' }), name);
    } },
  h('h4', {}, 'Or paste one configuration'),
  field('Name of the peer', pasteName, { required: true, check: 'import_name' }),
  field('Configuration text', pasteText, { required: true }),
  h('div', { class: 'toolbar' }, checkPaste));

  // Stays open over redraws of the group once the user opened it.
  return h('details', { class: 'panel', id: 'import-panel', open: app.importOpen,
    ontoggle: (event) => { app.importOpen = event.currentTarget.open; } },
    h('summary', {}, 'Import configuration files'),
    h('div', { class: 'panel-body' },
      h('div', { class: 'import-ways' },
        h('div', { class: 'import-way' },
          h('h4', {}, 'Upload a file'),
          h('p', { class: 'muted' }, 'One WireGuard .conf or .txt file, or a .zip, .tar or .tar.gz archive of several.'),
          h('div', { class: 'inline-form' }, field('File', fileInput), checkFile)),
        pasteForm),
      results));
}

// The upload folder is emptied by listing the groups, so that an earlier
// upload does not end up in this check.
async function checkUpload(app, group, results, file, name) {
  clear(results);
  if (file.size > LARGEST_UPLOAD) {
    showFailure(new rpc.HostError('This is larger than the 1 MiB the router takes — import the files of a large archive in parts.', 0, 'upload'));
    return;
  }
  try {
    const answer = await app.work.run({ title: `Checking ${name}…`, hint: 'a large archive can take a while' }, async (progress) => {
      progress.step('Clearing the router’s upload folder…');
      await app.refreshGroups();
      progress.step(`Uploading ${name}…`);
      await rpc.upload(file, name);
      progress.step(`Checking ${name}…`);
      return rpc.call('check_config', { group_id: group.group_id, filename: name });
    });
    showResults(app, group, results, name, answer);
  } catch (failure) {
    showFailure(failure);
  }
}

function showResults(app, group, results, fileName, answer) {
  const passed = answer.passed || [];
  const unpassed = answer.unpassed || [];
  const reasons = answer.reasons || {};
  if (!answer.passed && !answer.unpassed) {
    clear(results, h('p', { class: 'form-message' },
      `${fileName} is not a kind of file the router reads. Use .conf, .txt, .zip, .tar or .tar.gz.`));
    return;
  }
  const list = h('ul', { class: 'check-list', id: 'import-list' },
    passed.map((name) => h('li', { class: 'passed' },
      h('span', { class: 'mark', 'aria-hidden': 'true' }, '✓'),
      h('span', { class: 'file-name' }, name),
      h('span', { class: 'reason' }, 'ready to import'))),
    unpassed.map((name) => h('li', { class: 'unpassed' },
      h('span', { class: 'mark', 'aria-hidden': 'true' }, '✗'),
      h('span', { class: 'file-name' }, name),
      h('span', { class: 'reason' }, reasons[name] || 'not a usable WireGuard configuration'))));

  const targets = app.groups.filter(isUserGroup);
  const target = h('select', { id: 'import-target' },
    targets.map((candidate) => h('option', { value: candidate.group_id,
      selected: candidate.group_id === group.group_id }, candidate.group_name || '(no name)')));
  const count = plural(passed.length, 'peer');
  const confirm = h('button', { type: 'button', class: 'primary', id: 'import-confirm',
    dataset: { action: 'import-confirm' }, disabled: !passed.length }, `Import ${count}`);
  confirm.addEventListener('click', async () => {
    const groupId = Number(target.value);
    const into = targets.find((candidate) => candidate.group_id === groupId);
    const answer = await workThenReload(app, {
      title: `Importing ${count} into ${into ? into.group_name : 'the group'}…`,
      done: `${count} imported.`,
    }, () => rpc.call('confirm_config', { group_id: groupId }));
    if (answer && groupId !== app.selectedGroupId) await app.selectGroup(groupId);
  });
  clear(results,
    h('p', { class: 'summary-line' }, `${passed.length} accepted, ${unpassed.length} refused.`),
    list,
    passed.length ? h('div', { class: 'inline-form' }, field('Into group', target), confirm) : null);
}
