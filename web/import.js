// import.js - the import panel of a user group: upload a .conf file or an
// archive, see which files the router accepts and why it refuses the
// others, then confirm the accepted ones into a group.
import * as rpc from './rpc.js';
import { h, clear, field, toast, showFailure } from './dom.js';
import { isUserGroup } from './groups.js';

const ACCEPTED = '.conf,.txt,.zip,.tar,.tar.gz,.gz';

export function renderImportPanel(app, group) {
  const fileInput = h('input', { type: 'file', id: 'import-file', accept: ACCEPTED });
  const results = h('div', { class: 'import-results', id: 'import-results', 'aria-live': 'polite' });
  const checkButton = h('button', { type: 'button', class: 'primary', id: 'import-check',
    dataset: { action: 'import-check' }, disabled: true }, 'Upload and check');
  fileInput.addEventListener('change', () => {
    checkButton.disabled = !fileInput.files.length;
    clear(results);
  });
  checkButton.addEventListener('click', async () => {
    const file = fileInput.files[0];
    if (!file) return;
    checkButton.disabled = true;
    clear(results, h('p', { class: 'muted' }, `Checking ${file.name}…`));
    try {
      const answer = await uploadAndCheck(app, group, file);
      showResults(app, group, results, file.name, answer);
    } catch (failure) {
      clear(results);
      showFailure(failure);
    } finally {
      checkButton.disabled = false;
    }
  });
  return h('details', { class: 'panel', id: 'import-panel' },
    h('summary', {}, 'Import configuration files'),
    h('div', { class: 'panel-body' },
      h('p', { class: 'muted' },
        'Upload one WireGuard .conf or .txt file, or a .zip, .tar or .tar.gz archive of several.'),
      h('div', { class: 'inline-form' }, field('File', fileInput), checkButton),
      results));
}

// The upload folder is emptied by listing the groups, so that an earlier
// upload does not end up in this check.
async function uploadAndCheck(app, group, file) {
  await app.refreshGroups();
  await rpc.upload(file);
  return rpc.call('check_config', { group_id: group.group_id, filename: file.name });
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
  const confirm = h('button', { type: 'button', class: 'primary', id: 'import-confirm',
    dataset: { action: 'import-confirm' }, disabled: !passed.length },
  `Import ${passed.length} peer${passed.length === 1 ? '' : 's'}`);
  confirm.addEventListener('click', async () => {
    confirm.disabled = true;
    try {
      const groupId = Number(target.value);
      await rpc.call('confirm_config', { group_id: groupId });
      toast(`${passed.length} peer${passed.length === 1 ? '' : 's'} imported.`);
      if (groupId !== app.selectedGroupId) await app.selectGroup(groupId);
      else await app.refreshAll();
    } catch (failure) {
      confirm.disabled = false;
      showFailure(failure);
    }
  });
  clear(results,
    h('p', { class: 'summary-line' },
      `${passed.length} accepted, ${unpassed.length} refused.`),
    list,
    passed.length ? h('div', { class: 'inline-form' }, field('Into group', target), confirm) : null);
}
