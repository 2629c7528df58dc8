// tunnel.js - the status panel: the tunnel's state in words (from the
// handshake when the router reports it), addresses and traffic with a
// small live chart of the rates, stop, and the global proxy switch. It
// polls get_status while the page is shown and no long work holds the
// router; state changes are announced to screen readers.
import * as rpc from './rpc.js';
import { h, clear, breakable, formatBytes, formatRate, formatSeconds, showFailure, toast } from './dom.js';

const POLL_MS = 2000;
const SAMPLES = 60;

// The tunnel's state from one get_status answer: kind (for colors), a
// short label, and the line that says it in full. The handshake members
// (latest_handshake in seconds, -1 before the first; connected) are used
// when the router answers them; else the state is the interface's.
export function tunnelState(status) {
  if (!status || status.status === 0) return { kind: 'down', label: 'Disconnected', line: 'Disconnected' };
  if (status.status === 2) return { kind: 'pending', label: 'Connecting', line: 'Connecting — the tunnel is coming up' };
  const age = typeof status.latest_handshake === 'number' ? status.latest_handshake : -1;
  if (typeof status.connected !== 'boolean') return { kind: 'up', label: 'Connected', line: 'Connected' };
  if (status.connected) {
    return { kind: 'up', label: 'Connected', line: age >= 0 ? `Connected · handshake ${formatSeconds(age)} ago` : 'Connected' };
  }
  if (age < 0) return { kind: 'pending', label: 'Connecting', line: 'Connecting — no answer from the server yet' };
  return { kind: 'warn', label: 'No answer', line: `No answer from the server · last handshake ${formatSeconds(age)} ago` };
}

function cssColor(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

export class StatusPanel {
  constructor(app, panel, topbar, announcer) {
    this.app = app;
    this.panel = panel;
    this.topbar = topbar;
    this.announcer = announcer;
    this.latest = null;
    this.samples = [];
    this.timer = null;
    this.paused = false;
    this.inFlight = null;
    this.announced = '';
    this.lastFailure = '';
    this.build();
  }

  build() {
    this.pill = h('span', { class: 'state-pill down', id: 'tunnel-state' }, '…');
    this.stateLine = h('p', { class: 'state-line', id: 'tunnel-line' });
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
      this.stateLine,
      h('div', { class: 'status-body' },
        this.facts,
        h('div', { class: 'chart-box' }, this.canvas, this.legend)));
    window.addEventListener('resize', () => this.draw());
    window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => this.draw());
  }

  start() {
    this.stop();
    this.refresh();
    this.timer = setInterval(() => {
      if (!document.hidden && !this.paused) this.refresh();
    }, POLL_MS);
  }

  stop() {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  // Long work holds the router: polls would only queue behind it.
  pause() {
    this.paused = true;
  }

  resume() {
    this.paused = false;
    this.refresh();
  }

  // One poll at a time; a caller that needs the fresh state waits for the
  // poll in flight and then for its own.
  async refresh() {
    if (!rpc.session()) return;
    if (this.inFlight) await this.inFlight.catch(() => {});
    this.inFlight = this.poll();
    try {
      await this.inFlight;
    } finally {
      this.inFlight = null;
    }
  }

  async poll() {
    try {
      const status = await rpc.call('get_status');
      this.lastFailure = '';
      this.latest = status;
      this.record(status);
      this.render(status);
      this.app.statusChanged(status);
    } catch (failure) {
      // A router that stays away is said once, not every two seconds.
      if (failure.message !== this.lastFailure) showFailure(failure);
      this.lastFailure = failure.message;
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
    const state = tunnelState(status);
    this.pill.textContent = state.label;
    this.pill.className = `state-pill ${state.kind}`;
    // The line says more than the pill only with the handshake.
    this.stateLine.textContent = state.line;
    this.stateLine.hidden = state.line === state.label;
    this.stopButton.hidden = status.status === 0;
    this.proxy.checked = status.proxy === true;

    const group = this.app.groups.find((candidate) => candidate.group_id === status.group_id);
    const server = status.domain ? `${status.domain.includes(':') ? `[${status.domain}]` : status.domain}${status.port ? `:${status.port}` : ''}` : '';
    const facts = [
      ['Peer', status.name || '—'],
      ['Group', group ? group.group_name : '—'],
      ['Server', server ? breakable(server) : '—'],
    ];
    if (status.status === 1) {
      if (typeof status.endpoint === 'string' && status.endpoint) facts.push(['In use', breakable(status.endpoint)]);
      if (status.ipv4 !== undefined) facts.push(['IPv4', status.ipv4 ? breakable(status.ipv4) : '—']);
      if (status.ipv6 !== undefined) facts.push(['IPv6', status.ipv6 ? breakable(status.ipv6) : '—']);
    }
    if (status.rx_bytes !== undefined) {
      facts.push(['Received', formatBytes(status.rx_bytes)], ['Sent', formatBytes(status.tx_bytes)]);
    }
    clear(this.facts, facts.map(([name, value]) => h('div', { class: 'fact' },
      h('dt', {}, name), h('dd', { dataset: { fact: name.toLowerCase().replace(/ /g, '-') } }, value))));

    const peerName = status.name || 'the peer';
    clear(this.topbar, h('span', { class: `dot ${state.kind}`, 'aria-hidden': 'true' }),
      h('span', {}, status.status === 0 ? 'Disconnected' : `${state.line} · ${peerName}`));
    // Announced when the state or the peer changes, not with every new
    // handshake age.
    const announced = `${state.kind}|${status.status === 0 ? '' : peerName}`;
    if (announced !== this.announced) {
      this.announced = announced;
      this.announcer.textContent = status.status === 0 ? 'Tunnel disconnected.' : `Tunnel: ${state.line} · ${peerName}.`;
    }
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

    context.strokeStyle = cssColor('--chart-grid');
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
    plot('rx', cssColor('--chart-rx'), cssColor('--chart-rx-fill'));
    plot('tx', cssColor('--chart-tx'), null);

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
