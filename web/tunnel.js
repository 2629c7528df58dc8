// tunnel.js - the status panel: the tunnel's state, addresses and traffic
// (with a small live chart of the rates), stop, and the global proxy
// switch. It polls get_status while the page is shown.
import * as rpc from './rpc.js';
import { $, h, clear, formatBytes, formatRate, showFailure, toast } from './dom.js';
import { markActivePeer } from './peers.js';

const POLL_MS = 2000;
const SAMPLES = 60;
const STATES = {
  0: ['Disconnected', 'down'],
  1: ['Connected', 'up'],
  2: ['Connecting', 'pending'],
};

export class StatusPanel {
  constructor(app, panel, topbar) {
    this.app = app;
    this.panel = panel;
    this.topbar = topbar;
    this.latest = null;
    this.samples = [];
    this.timer = null;
    this.inFlight = false;
    this.build();
  }

  build() {
    this.pill = h('span', { class: 'state-pill down', id: 'tunnel-state' }, '…');
    this.stopButton = h('button', { type: 'button', class: 'secondary', id: 'tunnel-stop',
      dataset: { action: 'stop' }, hidden: true, onclick: () => this.stopTunnel() }, 'Disconnect');
    this.proxy = h('input', { type: 'checkbox', id: 'global-proxy', role: 'switch' });
    this.proxy.addEventListener('change', () => this.setProxy(this.proxy.checked));
    this.facts = h('dl', { class: 'facts', id: 'tunnel-facts' });
    this.canvas = h('canvas', { class: 'chart', id: 'traffic-chart', height: 120,
      'aria-label': 'Received and sent bytes per second', role: 'img' });
    this.legend = h('div', { class: 'legend', id: 'traffic-legend' });
    clear(this.panel,
      h('header', { class: 'card-head' },
        h('div', { class: 'title-line' }, h('h2', {}, 'Tunnel'), this.pill),
        h('div', { class: 'toolbar' },
          h('label', { class: 'switch', title: 'Route all of the router\'s traffic through the tunnel' },
            this.proxy, h('span', { class: 'switch-track', 'aria-hidden': 'true' }),
            h('span', {}, 'Global proxy')),
          this.stopButton)),
      h('div', { class: 'status-body' },
        this.facts,
        h('div', { class: 'chart-box' }, this.canvas, this.legend)));
    window.addEventListener('resize', () => this.draw());
  }

  start() {
    this.stop();
    this.refresh();
    this.timer = setInterval(() => {
      if (!document.hidden) this.refresh();
    }, POLL_MS);
  }

  stop() {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  async refresh() {
    if (this.inFlight || !rpc.session()) return;
    this.inFlight = true;
    try {
      const status = await rpc.call('get_status');
      this.latest = status;
      this.record(status);
      this.render(status);
      markActivePeer($('#group-view'), status);
    } catch (failure) {
      showFailure(failure);
    } finally {
      this.inFlight = false;
    }
  }

  record(status) {
    if (status.status !== 1 || status.rx_bytes === undefined) {
      this.samples = [];
      return;
    }
    this.samples.push({ at: performance.now(), rx: status.rx_bytes, tx: status.tx_bytes });
    if (this.samples.length > SAMPLES + 1) this.samples.shift();
  }

  rates() {
    const rates = [];
    for (let i = 1; i < this.samples.length; i += 1) {
      const before = this.samples[i - 1];
      const now = this.samples[i];
      const seconds = Math.max((now.at - before.at) / 1000, 0.001);
      rates.push({ rx: Math.max(now.rx - before.rx, 0) / seconds, tx: Math.max(now.tx - before.tx, 0) / seconds });
    }
    return rates;
  }

  render(status) {
    const [label, kind] = STATES[status.status] || ['Unknown', 'down'];
    this.pill.textContent = label;
    this.pill.className = `state-pill ${kind}`;
    this.stopButton.hidden = status.status === 0;
    this.proxy.checked = status.proxy === true;

    const group = this.app.groups.find((candidate) => candidate.group_id === status.group_id);
    const facts = [
      ['Peer', status.name || '—'],
      ['Group', group ? group.group_name : '—'],
      ['Server', status.domain ? `${status.domain}${status.port ? `:${status.port}` : ''}` : '—'],
    ];
    if (status.status === 1) {
      if (status.ipv4 !== undefined) facts.push(['IPv4', status.ipv4 || '—']);
      if (status.ipv6 !== undefined) facts.push(['IPv6', status.ipv6 || '—']);
    }
    if (status.rx_bytes !== undefined) {
      facts.push(['Received', formatBytes(status.rx_bytes)], ['Sent', formatBytes(status.tx_bytes)]);
    }
    clear(this.facts, facts.map(([name, value]) => h('div', { class: 'fact' },
      h('dt', {}, name), h('dd', { dataset: { fact: name.toLowerCase() } }, value))));

    clear(this.topbar, h('span', { class: `dot ${kind}`, 'aria-hidden': 'true' }),
      h('span', {}, status.status === 0 ? 'Disconnected' : `${label} · ${status.name || 'peer'}`));
    this.draw();
  }

  draw() {
    const canvas = this.canvas;
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (!width || !height) return;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    const context = canvas.getContext('2d');
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, width, height);

    context.strokeStyle = '#e3e8ef';
    context.lineWidth = 1;
    for (let line = 1; line < 4; line += 1) {
      const y = Math.round((height * line) / 4) + 0.5;
      context.beginPath();
      context.moveTo(0, y);
      context.lineTo(width, y);
      context.stroke();
    }
    const rates = this.rates();
    const peak = Math.max(1024, ...rates.map((rate) => Math.max(rate.rx, rate.tx)));
    // Until a full minute of samples is there, the ones there are spread
    // over the whole width.
    const step = width / Math.max(Math.min(rates.length, SAMPLES) - 1, 1);
    const plot = (key, stroke, fill) => {
      if (!rates.length) return;
      context.beginPath();
      rates.forEach((rate, index) => {
        const x = width - (rates.length - 1 - index) * step;
        const y = height - 4 - (rate[key] / peak) * (height - 12);
        if (index === 0) context.moveTo(x, y);
        else context.lineTo(x, y);
      });
      context.strokeStyle = stroke;
      context.lineWidth = 2;
      context.stroke();
      if (fill) {
        context.lineTo(width, height);
        context.lineTo(width - (rates.length - 1) * step, height);
        context.closePath();
        context.fillStyle = fill;
        context.fill();
      }
    };
    plot('rx', '#1f5fa8', 'rgba(31, 95, 168, 0.12)');
    plot('tx', '#1f9d6b', null);

    const last = rates[rates.length - 1] || { rx: 0, tx: 0 };
    clear(this.legend,
      h('span', { class: 'legend-item rx' }, `Received ${formatRate(last.rx)}`),
      h('span', { class: 'legend-item tx' }, `Sent ${formatRate(last.tx)}`),
      h('span', { class: 'legend-item scale muted' }, `scale ${formatRate(peak)}`));
  }

  async stopTunnel() {
    this.stopButton.disabled = true;
    try {
      await rpc.call('stop');
      toast('Tunnel stopped.');
      await this.refresh();
    } catch (failure) {
      showFailure(failure);
    } finally {
      this.stopButton.disabled = false;
    }
  }

  async setProxy(enable) {
    try {
      await rpc.call('set_proxy', { enable });
      toast(enable ? 'Global proxy on.' : 'Global proxy off.');
    } catch (failure) {
      this.proxy.checked = !enable;
      showFailure(failure);
    }
  }
}
