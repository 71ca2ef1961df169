# A task scheduler in the manner of an operating-system kernel: six tasks of
# fixed priority (an idle task, a worker, two handlers and two devices) pass
# packets through queues; the highest-priority runnable task runs next.
# Prints how many packets were queued, how many times a task held itself and
# what the devices received.

RUNS = 10
IDLE_COUNT = 18000

IDLE, WORKER, HANDLER_A, HANDLER_B, DEVICE_A, DEVICE_B = range(6)
KIND_DEVICE = 0
KIND_WORK = 1


class Packet:
    def __init__(self, link, kind):
        self.link = link
        self.ident = 0
        self.kind = kind
        self.datum = 0
        self.data = [0, 0, 0, 0]

    def append_to(self, queue):
        """Puts this packet at the end of [queue]; returns the queue's head."""
        self.link = None
        if queue is None:
            return self
        last = queue
        while last.link is not None:
            last = last.link
        last.link = self
        return queue


class Task:
    def __init__(self, kernel, ident, priority, queue):
        self.kernel = kernel
        self.ident = ident
        self.priority = priority
        self.queue = queue
        self.packet_pending = queue is not None
        self.waiting = queue is not None
        self.held = False
        kernel.add(self)

    def runnable(self):
        return not self.held and (self.packet_pending or not self.waiting)

    def take_packet(self):
        if not (self.waiting and self.packet_pending):
            return None
        packet = self.queue
        self.queue = packet.link
        self.packet_pending = self.queue is not None
        self.waiting = False
        return packet


class IdleTask(Task):
    def __init__(self, kernel, count):
        super().__init__(kernel, IDLE, 0, None)
        self.count = count
        self.seed = 1

    def run(self, packet):
        self.count -= 1
        if self.count == 0:
            self.kernel.hold()
        elif self.seed & 1 == 0:
            self.seed >>= 1
            self.kernel.release(DEVICE_A)
        else:
            self.seed = (self.seed >> 1) ^ 0xD008
            self.kernel.release(DEVICE_B)


class WorkerTask(Task):
    def __init__(self, kernel, queue):
        super().__init__(kernel, WORKER, 1000, queue)
        self.destination = HANDLER_A
        self.letter = 0

    def run(self, packet):
        if packet is None:
            self.kernel.wait()
            return
        self.destination = HANDLER_B if self.destination == HANDLER_A else HANDLER_A
        packet.datum = 0
        for i in range(4):
            self.letter = (self.letter + 1) % 26
            packet.data[i] = self.letter + 65
        self.kernel.send(packet, self.destination)


class HandlerTask(Task):
    def __init__(self, kernel, ident, priority, queue, device):
        super().__init__(kernel, ident, priority, queue)
        self.device = device
        self.work = None
        self.devices = None

    def run(self, packet):
        if packet is not None:
            if packet.kind == KIND_WORK:
                self.work = packet.append_to(self.work)
            else:
                self.devices = packet.append_to(self.devices)
        work = self.work
        if work is not None:
            if work.datum >= 4:
                self.work = work.link
                self.kernel.send(work, WORKER)
                return
            if self.devices is not None:
                dev = self.devices
                self.devices = dev.link
                dev.datum = work.data[work.datum]
                work.datum += 1
                self.kernel.send(dev, self.device)
                return
        self.kernel.wait()


class DeviceTask(Task):
    def __init__(self, kernel, ident, priority):
        super().__init__(kernel, ident, priority, None)
        self.waiting = True
        self.pending = None
        self.received = 0

    def run(self, packet):
        if packet is None:
            if self.pending is None:
                self.kernel.wait()
                return
            back = self.pending
            self.pending = None
            self.kernel.send(back, back.ident)
            return
        self.pending = packet
        self.received = (self.received * 3 + packet.datum) & 0xFFFFF
        self.kernel.hold()


class Kernel:
    def __init__(self):
        self.tasks = [None] * 6
        self.order = []
        self.current = None
        self.queue_count = 0
        self.hold_count = 0

    def add(self, task):
        self.tasks[task.ident] = task
        i = 0
        while i < len(self.order) and self.order[i].priority > task.priority:
            i += 1
        self.order.insert(i, task)

    def wait(self):
        self.current.waiting = True

    def hold(self):
        self.hold_count += 1
        self.current.held = True

    def release(self, ident):
        self.tasks[ident].held = False

    def send(self, packet, ident):
        self.queue_count += 1
        target = self.tasks[ident]
        packet.ident = self.current.ident
        target.queue = packet.append_to(target.queue)
        target.packet_pending = True

    def schedule(self):
        while True:
            task = None
            for candidate in self.order:
                if candidate.runnable():
                    task = candidate
                    break
            if task is None:
                return
            self.current = task
            task.run(task.take_packet())


def device_packets(count):
    queue = None
    for _ in range(count):
        queue = Packet(queue, KIND_DEVICE)
    return queue


def run_once(count):
    kernel = Kernel()
    IdleTask(kernel, count)
    WorkerTask(kernel, Packet(Packet(None, KIND_WORK), KIND_WORK))
    HandlerTask(kernel, HANDLER_A, 2000, device_packets(3), DEVICE_A)
    HandlerTask(kernel, HANDLER_B, 3000, device_packets(3), DEVICE_B)
    dev_a = DeviceTask(kernel, DEVICE_A, 4000)
    dev_b = DeviceTask(kernel, DEVICE_B, 5000)
    kernel.schedule()
    return kernel.queue_count, kernel.hold_count, dev_a.received, dev_b.received


queued = held = 0
for r in range(RUNS):
    q, h, a, b = run_once(IDLE_COUNT + r)
    queued += q
    held += h
print("queued", queued, "held", held)
print("devices", a, b)
