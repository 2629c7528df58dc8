// app.js - the page's entry: login and logout, the selected group, and
// the wiring between the sidebar, the group view, the status panel and
// the long-work panel.
import * as rpc from './rpc.js';
import { $, clear, showFailure, closeDialogs, clearToasts } from './dom.js';
import { renderSidebar, askNewGroup } from './groups.js';
import { renderGroupView } from './peers.js';
import { markActivePeer } from './peer_table.js';
import { StatusPanel } from './tunnel.js';
import { LongWork } from './work.js';

const app = {
  groups: [],
  selectedGroupId: null,
  statusPanel: null,
  work: null,
  // Per group: the peer table's search, sort, filter and page.
  peerViews: new Map(),
  // Whether the user keeps the import panel open.
  importOpen: false,

  selectedGroup() {
    return this.groups.find((group) => group.group_id === this.selectedGroupId) || null;
  },

  // Reloads the groups (this also empties the router's upload folder, so
  // the import panel calls it before it uploads) and redraws the sidebar.
  async refreshGroups() {
    const answer = await rpc.call('get_group_list');
    this.groups = answer.groups || [];
    if (!this.selectedGroup()) {
      const firstUser = this.groups.find((group) => group.group_type === 2);
      this.selectedGroupId = (firstUser || this.groups[0] || {}).group_id ?? null;
    }
    renderSidebar(this);
    // The status panel names the configured peer's group.
    if (this.statusPanel && this.statusPanel.latest) this.statusPanel.render(this.statusPanel.latest);
  },

  async selectGroup(groupId) {
    this.selectedGroupId = groupId;
    renderSidebar(this);
    await this.refreshGroupView();
  },

  async refreshGroupView() {
    const view = $('#group-view');
    const group = this.selectedGroup();
    if (!group) {
      clear(view);
      return;
    }
    await renderGroupView(this, view, group);
  },

  // After peers changed: counts in the sidebar and the table both.
  async refreshAll() {
    await this.refreshGroups();
    await this.refreshGroupView();
  },

  status() {
    return this.statusPanel ? this.statusPanel.latest : null;
  },

  statusChanged(status) {
    markActivePeer($('#group-view'), status);
  },
};

// The head's height moves with its messages; the sticky parts below it
// (the sidebar, the table's head) keep clear of it.
function followHeadHeight() {
  const head = $('#page-head');
  new ResizeObserver(() => {
    document.documentElement.style.setProperty('--head-height', `${head.offsetHeight}px`);
  }).observe(head);
}

function showLogin(message = '') {
  if (app.statusPanel) app.statusPanel.stop();
  closeDialogs();
  clearToasts();
  $('#app-view').hidden = true;
  $('#login-view').hidden = false;
  $('#login-message').textContent = message;
  $('#login-password').value = '';
  $('#login-password').focus();
}

async function showApp() {
  $('#login-view').hidden = true;
  $('#app-view').hidden = false;
  if (!app.statusPanel) {
    app.statusPanel = new StatusPanel(app, $('#status-panel'), $('#topbar-status'), $('#tunnel-announce'));
    app.work = new LongWork(app, $('#work-panel'));
  }
  app.statusPanel.start();
  try {
    await app.refreshAll();
  } catch (failure) {
    showFailure(failure);
  }
}

async function submitLogin(event) {
  event.preventDefault();
  const button = $('#login-button');
  const message = $('#login-message');
  button.disabled = true;
  message.textContent = 'Checking…';
  try {
    await rpc.login($('#login-password').value);
    message.textContent = '';
    await showApp();
  } catch (failure) {
    message.textContent = failure.message;
    $('#login-password').select();
  } finally {
    button.disabled = false;
  }
}

function start() {
  followHeadHeight();
  rpc.whenSessionEnds(() => showLogin('Your session has ended. Please log in again.'));
  $('#login-form').addEventListener('submit', submitLogin);
  $('#logout-button').addEventListener('click', async () => {
    await rpc.logout();
    showLogin('You have logged out.');
  });
  $('#new-group-button').addEventListener('click', () => askNewGroup(app).catch(showFailure));
  window.addEventListener('unhandledrejection', (event) => {
    showFailure(event.reason);
    event.preventDefault();
  });
  if (rpc.session()) {
    showApp();
  } else {
    showLogin();
  }
  // Keeps a stale tab honest: the groups may have changed elsewhere.
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden && rpc.session() && app.work && !app.work.running) app.refreshGroups().catch(() => {});
  });
}

start();
